// Opening and closing of the index and master files, their capacity limits, and the
// fatal-error stop with which the program ends after an unhandled failure.
#pragma once

namespace quillary {

struct State;

// Opens the index (file 1, 256-byte records) and the master file (file 3, 84-byte
// records), creating them when missing; sets master_count; above 30000 records shows
// the capacity warning and waits for a key.
void open_master_files(State& s);
// clear_amounts, closes file 3, then index command "C" (closes file 1).
void close_master_files(State& s);
// Beep, clear the screen, the message for the code at row 1 (71 drive failure, 61 disk
// full, else unrecoverable), then throws ProgramEnd.
[[noreturn]] void fatal_error_stop(State& s, int code);

}  // namespace quillary
