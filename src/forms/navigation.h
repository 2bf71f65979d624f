// The command-key table and the choice of the next current field from the key that
// ended an edit. The navigation table (FormEngine::nav) holds the row, column and
// length of every editable field, and 255 three times for a protected one.
#pragma once

#include <string>

#include "forms/form_engine.h"

namespace quillary {

// Fills the 40 command-key slots: Esc, Tab, Backspace, Home, End, Del, Ins, Shift-Tab,
// Enter, PgDn, PgUp, Left, Right, Up, Down, the six Ctrl keys, F1-F10; the rest empty.
void fill_command_keys(CommandKeys& slots);
// True when the key is in the command-key table (the scan stops at the first empty slot).
bool is_command_key(const CommandKeys& slots, const std::string& key);
// Moves current_field for form_exit_key; may set end_request and, for Ctrl-Home /
// Ctrl-PgUp and Ctrl-End / Ctrl-PgDn, replaces form_exit_key ("" and Left).
void dispatch_key(FormEngine& e);
// The nearest editable field above / below the cursor column; current_field stays
// when there is none.
void move_up(FormEngine& e);
void move_down(FormEngine& e);
// The editable field just before / after the current one in reading order.
void previous_field(FormEngine& e);
void next_field(FormEngine& e);

}  // namespace quillary
