// The window and prompt-field toolkit from which every screen that is not a form is
// built: draw_box (double-line frames that join frames already on the screen),
// print_at, and run_prompt_fields, which lets the operator fill in a small table of
// prompt fields with a uniform set of editing keys.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillary {

class Console;

struct PromptField {
  int row = 0;
  int column = 0;
  int length = 0;
  // "A" any printable (code page 437 128-254 too), "N" digits and ".", "U" upper case,
  // "P" picture (any printable, with the mask's punctuation)
  std::string type;
  std::string mask;  // background shown before typing; empty = length blanks
  std::string default_text;
  std::string value;
  int link_left = 0;
  int link_right = 0;
  int link_up = 0;
  int link_down = 0;
};

struct PromptTable {
  std::array<PromptField, 16> entries;  // 1 to 15 usable; 0 only ever cleared
  bool escape_allowed = false;          // one-shot: cleared only by an Esc that ends a run
  bool escaped = false;

  PromptField& operator[](int i) { return entries.at(static_cast<size_t>(i)); }
  // Sets the position, size and type of entry i and clears its mask, default and links.
  PromptField& define(int i, int row, int column, int length, std::string_view type);
};

// Draws a double-line frame width x height with its top-left corner at (top, left),
// joining the corners with frames already on the screen.
void draw_box(Console& con, int top, int left, int width, int height);
// Writes text at (row, column) in the current colour; no line end.
void print_at(Console& con, int row, int column, std::string_view text);
// The opening of a screen: a frame, and the title in it.
struct ScreenTitle {
  int frame_colour;
  int top, left, width, height;  // of the frame
  int title_colour;
  int row, column;  // of the title
  std::string_view title;
};
// Clears the screen (light grey on black), draws the frame and writes the title, each
// in its colour; the title's colour stays current.
void open_screen(Console& con, const ScreenTitle& t);
// A message the operator must acknowledge: a beep, the message in red at its place, the
// key prompt in light grey at its place, then one key; the colour is left light grey.
struct Alert {
  int row, column;  // of the message
  std::string_view message;
  int prompt_row, prompt_column;
  std::string_view prompt = "Press any key to continue...";
};
void show_alert(Console& con, const Alert& a);
// Runs entries 1 to n of the table; afterwards each value holds the accepted text and
// prompts.escaped tells whether Esc ended the run.
void run_prompt_fields(Console& con, PromptTable& prompts, int n);

// How the edit of one prompt field ended.
enum class PromptEnding { kNext, kF10, kDown, kPgDn, kLeft, kEnd, kRight, kHome, kUp, kPgUp };

// What one key did to a prompt-field edit, and so what the console has to show.
enum class PromptKeyOutcome {
  kUnchanged,      // refused or without effect
  kTyped,          // characters entered from key_offset() up to offset()
  kRestarted,      // '?': back to the first cell, leading mask punctuation entered again
  kErased,         // Backspace: the cell at key_offset() is blanked, the cursor at offset()
  kMoved,          // Left inside the field
  kDeleted,        // Del: the rest of the buffer moved up one cell
  kInsertToggled,  // Ins
  kFull,           // no room for another character: the tone
  kEnded,          // the edit is over; ending() tells how
  kEscaped,        // Esc, while the table allows it, ended the edit
};

// What lives for one edit of a prompt field: the buffer (the mask with the characters
// typed over it), the cursor offset within the field, the count of cells taken and
// the insert mode. apply changes only this state; edit_prompt_field shows each
// outcome on the console.
class PromptEditState {
 public:
  // current: the text the field offers; it is kept when nothing is typed.
  PromptEditState(const PromptField& field, std::string current, bool escape_allowed);

  PromptKeyOutcome apply(const std::string& key);

  const PromptField& field() const { return field_; }
  int length() const { return length_; }
  const std::string& mask() const { return mask_; }
  const std::string& buffer() const { return buffer_; }
  const std::string& current() const { return current_; }
  // The cursor (0 = first cell), and where it was before the last key (0 after a
  // restart).
  int offset() const { return offset_; }
  int key_offset() const { return key_offset_; }
  int count() const { return count_; }
  bool insert_mode() const { return insert_mode_; }
  PromptEnding ending() const { return ending_; }
  // The accepted text when the edit ends now: after F10 the whole buffer, otherwise
  // the characters taken, or the current text when there are none.
  std::string text() const;

 private:
  PromptKeyOutcome apply_extended(const std::string& key);
  bool takes_key(char c) const;
  PromptKeyOutcome type(char c);
  PromptKeyOutcome end(PromptEnding ending);
  void take(char c);
  void take_punctuation();
  void restart();

  PromptField field_;
  int length_ = 0;
  std::string mask_;
  std::string current_;
  bool escape_allowed_ = false;
  std::string buffer_;
  int offset_ = 0;
  int key_offset_ = 0;
  int count_ = 0;
  bool insert_mode_ = false;
  PromptEnding ending_ = PromptEnding::kNext;
};

// Result of editing one prompt field.
struct PromptEdit {
  std::string text;
  PromptEnding ending = PromptEnding::kNext;
  bool escaped = false;
};
// Edits one field on the console, offering current; an Esc that ends the edit uses up
// prompts.escape_allowed.
PromptEdit edit_prompt_field(Console& con, PromptTable& prompts, const PromptField& field,
                             const std::string& current);

// Runs a single prompt field as entry 1 (a common case): returns its value.
std::string prompt_one(Console& con, PromptTable& prompts, int row, int column, int length,
                       std::string_view type, std::string_view default_text = {});

}  // namespace quillary
