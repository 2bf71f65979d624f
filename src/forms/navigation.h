// The command-key table and the choice of the next current field from the key that
// ended an edit. The navigation table (FormEngine::nav) holds the row, column and
// length of every editable field, and 255 three times for a protected one.
#pragma once

#include <string>

namespace quillary {

struct State;

// Fills the 40 command-key slots: Esc, Tab, Backspace, Home, End, Del, Ins, Shift-Tab,
// Enter, PgDn, PgUp, Left, Right, Up, Down, the six Ctrl keys, F1-F10; the rest empty.
void fill_command_keys(State& s);
// True when the key is in the command-key table (the scan stops at the first empty slot).
bool is_command_key(const State& s, const std::string& key);
// Moves current_field for form_exit_key; may set end_request and, for Ctrl-Home /
// Ctrl-PgUp and Ctrl-End / Ctrl-PgDn, replaces form_exit_key ("" and Left).
void dispatch_key(State& s);
// The nearest editable field above / below the cursor column; current_field stays
// when there is none.
void move_up(State& s);
void move_down(State& s);
// The editable field just before / after the current one in reading order.
void previous_field(State& s);
void next_field(State& s);

}  // namespace quillary
