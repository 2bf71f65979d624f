// The few ways control leaves a routine other than by returning. Each is caught in one
// place: the main-menu loop (BackToMenu, DeviceError, PrinterFault) or the program
// entry (ProgramEnd).
#pragma once

#include <string>

namespace quillary {

// Error codes of the file and printer layers.
namespace error_code {
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kDriveNotReady = 71;
}  // namespace error_code

// A data-file failure that no routine handles: the main loop ends the program through
// the fatal-error stop with this code. `where` names the file and record for tests and
// for the index checker; it is never shown to the operator.
struct DeviceError {
  int code;
  std::string where;
};

// A printer failure (27 out of paper, 57 I/O error, 24 time-out). The printed runs
// catch it while their printer trap is in force; anywhere else it is fatal.
struct PrinterFault {
  int code;
};

// Abandons the running function; the main loop closes every file and shows the menu.
struct BackToMenu {};

// Ends the program (choice 13, or after the fatal-error stop has shown its screen).
struct ProgramEnd {
  int exit_status;
};

// Maps an errno value of a failed file operation onto the error codes above.
int error_code_for_errno(int err);

}  // namespace quillary
