// The command-line convention of the program and of every tool: --help prints a short
// usage to standard output, --version prints "NAME VERSION", both exit 0 and touch no
// file and no terminal; a wrong argument prints a message and the usage to standard
// error and exits 2.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace quillary {

inline constexpr int kUsageStatus = 2;

// Acts on the first --help or --version among the arguments (argv[1] on), printing to
// out. Returns the exit status (0, or 1 when out failed), or nothing when neither is
// there.
std::optional<int> standard_option(int argc, const char* const* argv, std::string_view name,
                                   std::string_view usage, std::ostream& out);

// Prints "NAME: message" and the usage to err. Returns kUsageStatus.
int usage_error(std::string_view name, std::string_view message, std::string_view usage,
                std::ostream& err);

}  // namespace quillary
