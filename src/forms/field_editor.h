// The field editor: displays a field value under its picture, edits it keystroke by
// keystroke, checks typed characters against the picture, and owns the message line
// (row 25, columns 1-79).
#pragma once

#include <string>

namespace quillary {

struct State;

// Message sound, end-of-field click (Hz, clock ticks).
inline constexpr int kMessageHz = 500;
inline constexpr int kClickHz = 1300;
inline constexpr double kClickTicks = 0.1;
inline constexpr int kMessageRow = 25;

// Edits field f of form n: afterwards its bound variable holds the new value,
// form_exit_key the key that ended the edit and cursor_position the last position.
// A protected field is only shown and stored back; form_exit_key keeps its value.
void edit_field(State& s, int n, int f);
// Brings field_text of the fetched field to its picture and shows it.
void format_field(State& s);
// Prints field_text at the fetched field's place in its colours, unless it is hidden.
void show_field(State& s);
// Checks the typed character c against the picture character at the cursor; converts
// it in place where the picture asks for upper case. On rejection shows the picture's
// message and returns false. A picture character outside the eight known ones prints
// "EDIT PICTURE TYPE x NOT FOUND" and ends the program (ProgramEnd{1}).
bool check_keystroke(State& s, char& c);
// Shows text t on row 25 centred at column (81 - length) / 2 (halves to even), black on
// white, with the message sound; returns the cursor to (row, column), shows it and
// discards every key already waiting.
void show_message(State& s, const std::string& t, int row, int column);
// Blanks the message line in white on the form background and hides the cursor.
void clear_message_line(State& s);
// Sets the cursor block for the current insert_mode and text page.
void set_cursor_shape(State& s);
std::string trim_right(std::string t);

// Picture helpers for the fetched field; positions count from 1.
bool is_input_position(const State& s, int position);
bool is_numeric_type(const std::string& field_type);

}  // namespace quillary
