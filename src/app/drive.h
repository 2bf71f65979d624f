// The data drive: the drive file and the designation screen (drive letters on the host:
// platform/drive_path.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/drive_path.h"

namespace quillary {

struct State;

// Reads the drive file, or runs the designation screen when it cannot be read.
// Returns data_drive.
std::string read_data_drive(State& s);
// The drive designation screen: asks until the letter names a drive whose directory is
// there (a missing one is refused on the screen), writes the drive file and returns
// data_drive. A drive file that cannot be written throws DeviceError.
std::string designate_drive(State& s);

}  // namespace quillary
