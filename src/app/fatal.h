// The data drive at start-up (its lock and the undoing of an interrupted change), and the
// fatal-error stop with which the program ends after an unhandled failure.
#pragma once

namespace quillary {

struct State;

// The data drive for the whole run: takes its lock (one program per data drive), then
// undoes a change that a crash interrupted, telling the operator so. A second program on
// the drive shows that the files are in use and ends (ProgramEnd, status 1) without
// writing anything. A drive whose directory is missing is left alone: the first file
// opened on it stops the program with the drive failure.
void open_data_drive(State& s);
// Beep, clear the screen, the message for the code at row 1 (71 drive failure, 61 disk
// full, else unrecoverable), then throws ProgramEnd.
[[noreturn]] void fatal_error_stop(State& s, int code);

}  // namespace quillary
