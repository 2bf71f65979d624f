// The data drive at start-up: its lock (one program per data drive) and the recovery of
// what the last run left in the log.
#pragma once

namespace quillary {

struct State;

// The data drive for the whole run: takes its lock, then brings the data files up to
// the last commit (a change that a crash cut short before its commit is dropped, and the
// operator is told so). A second program on the drive shows that the files are in use
// and ends (ProgramEnd, status 1) without writing anything. A drive whose directory is
// missing is left alone: the first file opened on it stops the program with the drive
// failure.
void open_data_drive(State& s);

}  // namespace quillary
