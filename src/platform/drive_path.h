// Drive letters on the host: "A:" to "W:" name the directory of that one letter in the
// current directory ("B:QUILLR.DAT" is B/QUILLR.DAT); "X:" is the current directory.
#pragma once

#include <string>
#include <string_view>

namespace quillary {

// The host path for a data-file name with an optional drive prefix.
std::string host_path(std::string_view name);

// True for a drive text the program can use: one letter A-X (either case) and ":".
bool is_valid_drive(std::string_view drive);

}  // namespace quillary
