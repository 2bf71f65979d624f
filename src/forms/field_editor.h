// The field editor: displays a field value under its picture, edits it keystroke by
// keystroke, checks typed characters against the picture, and owns the message line
// (row 25, columns 1-79).
//
// One edit of a field is a FieldEdit: apply takes one key and changes the edit (its
// text, its cursor), and edit_field shows the result on the console after every key.
#pragma once

#include <string>

#include "forms/field_table.h"

namespace quillary {

class Console;
struct FormEngine;
struct TransactionRecord;

// Message sound, end-of-field click (Hz, clock ticks).
inline constexpr int kMessageHz = 500;
inline constexpr int kClickHz = 1300;
inline constexpr double kClickTicks = 0.1;
inline constexpr int kMessageRow = 25;

// What one key did to an edit.
enum class EditOutcome {
  kContinue,        // the edit goes on (the key may have changed nothing)
  kClick,           // the edit goes on; the cursor was parked on the last position and
                    // stays there: the end-of-field click
  kInsertToggled,   // Ins: insert_mode changed, the cursor shape follows it
  kBeep,            // a decimal point at or after the point position: refused
  kRejected,        // the typed character does not fit its picture character (message)
  kUnknownPicture,  // the cursor is on a picture character outside the eight known ones
                    // (message): the program ends
  kDone,            // the key ends the edit
};

// What lives for one edit of one field, from its first key to the key that ends it.
// Positions count from 1 to field_length.
struct FieldEdit {
  // text is the field's text as shown, already brought to its picture.
  FieldEdit(const FieldDef& def, std::string text, bool insert);

  // Applies one key; command_key tells whether it is in the command-key table. Keys
  // that are neither command keys nor printable (32-126, and at a "!" or "X" position
  // also the code page 437 characters 128-254) change nothing.
  EditOutcome apply(const std::string& key, bool command_key);
  // Checks the typed character c against the picture character at the cursor and
  // converts it in place where the picture asks for upper case. Returns kContinue when
  // c is taken, otherwise kRejected or kUnknownPicture with the message to show.
  EditOutcome check_keystroke(char& c);
  // Ends the edit on exit_key: Enter after a change to a number drops everything from
  // the cursor on and brings the rest to the picture. True when it did (the field is
  // to be shown again).
  bool finish(const std::string& exit_key);
  // The text to store: without trailing blanks, except in a date.
  std::string stored_text() const;

  FieldDef field;
  std::string field_text;
  std::string entry_text;  // the text as the edit began
  int p = 1;               // cursor position in the field
  int dp = 1;              // decimal point position (field_length + 1 without a point)
  bool parked = false;     // the cursor rests on the last position after filling it
  bool done = false;
  bool insert_mode = false;

  // Set by the last apply: whether the field's text and the cursor are to be shown
  // again, and the message of a refusal.
  bool redraw_text = false;
  bool redraw_cursor = false;
  std::string message;

 private:
  bool numeric() const;
  EditOutcome command(const std::string& key);
  EditOutcome type(char c);
  void move_to(int position);
  void move_left();
  EditOutcome advance();
  EditOutcome delete_at();
  void end_rule();
  void put_character(char c);
  EditOutcome decimal_point_rule();
};

// Edits field f of form n: afterwards its bound variable holds the new value,
// form_exit_key the key that ended the edit and cursor_position the last position.
// A protected field is only shown and stored back; form_exit_key keeps its value.
void edit_field(Console& con, FormEngine& e, TransactionRecord& trans, int n, int f);
// The text brought to the picture: a number right-aligned with the picture's decimals,
// a text padded or cut to the field with the picture's literals in place.
std::string formatted_text(const FieldDef& field, const std::string& text);
// Brings field_text of the fetched field to its picture and shows it.
void format_field(Console& con, FormEngine& e);
// Prints field_text at the fetched field's place in its colours, unless it is hidden.
void show_field(Console& con, const FormEngine& e);
// Shows text t on row 25 centred at column (81 - length) / 2 (halves to even), black on
// white, with the message sound; returns the cursor to (row, column), shows it and
// discards every key already waiting.
void show_message(Console& con, FormEngine& e, const std::string& t, int row, int column);
// Blanks the message line in white on the form background and hides the cursor.
void clear_message_line(Console& con, const FormEngine& e);
// Sets the cursor block for the current insert_mode and text page.
void set_cursor_shape(Console& con, const FormEngine& e);
std::string trim_right(std::string t);

// Picture helpers; positions count from 1.
bool is_input_position(const FieldDef& field, int position);
bool is_numeric_type(const std::string& field_type);

}  // namespace quillary
