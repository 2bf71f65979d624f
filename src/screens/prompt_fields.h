// The window and prompt-field toolkit from which every screen that is not a form is
// built: draw_box (double-line frames that join frames already on the screen),
// print_at, and run_prompt_fields, which lets the operator fill in a small table of
// prompt fields with a uniform set of editing keys.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillary {

struct State;
class Console;

struct PromptField {
  int row = 0;
  int column = 0;
  int length = 0;
  std::string type;  // "A" any printable, "N" digits and ".", "U" upper case, "P" picture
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
// Runs entries 1 to n; afterwards each value holds the accepted text and
// s.prompts.escaped tells whether Esc ended the run.
void run_prompt_fields(State& s, int n);

// Result of editing one prompt field.
struct PromptEdit {
  std::string text;
  int ending = 0;  // 0 next, 1 F10, 2 down, 3 PgDn, 4 left, 5 End, 6 right, 7 Home, 8 up, 9 PgUp
  bool escaped = false;
};
PromptEdit edit_prompt_field(State& s, const PromptField& field, const std::string& current);

// Runs a single prompt field as entry 1 (a common case): returns its value.
std::string prompt_one(State& s, int row, int column, int length, std::string_view type,
                       std::string_view default_text = {});

}  // namespace quillary
