/*
 * Answers the standard options and reports wrong usage; both functions only print and return a
 * status, leaving the exit to the caller.
 */
#include "platform/command_line.h"

#include "platform/version.h"

namespace quillary {

std::optional<int> standard_option(int argc, const char* const* argv, std::string_view name,
                                   std::string_view usage, std::ostream& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      out << usage;
      out.flush();
      // Flushing first lets a write error held back by buffering show in the stream state.
      return out ? 0 : 1;
    }
    if (arg == "--version") {
      out << name << ' ' << kVersion << '\n';
      out.flush();
      return out ? 0 : 1;
    }
  }
  return std::nullopt;
}

int usage_error(std::string_view name, std::string_view message, std::string_view usage,
                std::ostream& err) {
  err << name << ": " << message << '\n' << usage;
  err.flush();
  return kUsageStatus;
}

}  // namespace quillary
