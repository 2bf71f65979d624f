// The data drive: the drive file, the designation screen and the mapping of drive
// letters onto directories. "A:" to "W:" name the directory of that one letter in the
// current directory ("B:QUILLR.DAT" is B/QUILLR.DAT); "X:" is the current directory.
#pragma once

#include <string>
#include <string_view>

namespace quillary {

struct State;

// The host path for a data-file name with an optional drive prefix.
std::string host_path(std::string_view name);

// True for a drive text the program can use: one letter A-X (either case) and ":".
bool is_valid_drive(std::string_view drive);

// Reads the drive file, or runs the designation screen when it cannot be read.
// Returns data_drive.
std::string read_data_drive(State& s);
// The drive designation screen; writes the drive file and returns data_drive.
std::string designate_drive(State& s);

}  // namespace quillary
