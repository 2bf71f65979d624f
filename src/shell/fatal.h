// Opening and closing of the index and master files, their capacity limits, and the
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
// Takes the data drive's lock when start-up has not (a drive that was not there then);
// a failure is a DeviceError.
void attach_data_drive(State& s);

// Opens the index (file 1, 256-byte records) and the master file (file 3, 84-byte
// records), creating them when missing; sets master_count; above 30000 records shows
// the capacity warning and waits for a key.
void open_master_files(State& s);
// clear_amounts, closes file 3, then index command "C" (closes file 1); commits what is
// still pending (the header stamp of a run that changed nothing else).
void close_master_files(State& s);
// Beep, clear the screen, the message for the code at row 1 (71 drive failure, 61 disk
// full, else unrecoverable), then throws ProgramEnd.
[[noreturn]] void fatal_error_stop(State& s, int code);

}  // namespace quillary
