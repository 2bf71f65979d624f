// The fatal-error stop with which the program ends after an unhandled failure, and the
// screen of every stop.
#pragma once

#include <initializer_list>

namespace quillary {

struct State;

// The screen with which the program ends: one beep, the lines from row 1 in light grey
// on black.
void show_stop_screen(State& s, std::initializer_list<const char*> lines);
// Beep, clear the screen, the message for the code at row 1 (71 drive failure, 61 disk
// full, else unrecoverable), then throws ProgramEnd.
[[noreturn]] void fatal_error_stop(State& s, int code);

}  // namespace quillary
