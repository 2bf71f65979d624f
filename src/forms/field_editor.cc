// The picture-driven field editor and the message line.
//
// Positions count from 1 to field_length. An input position is one whose picture
// character is one of "Y", "!", "L", "X", "#", "9", "N", "A"; every other position is
// a literal that is shown unchanged and skipped by the cursor.
#include "forms/field_editor.h"

#include <algorithm>

#include "app/state.h"
#include "forms/catalogue.h"
#include "forms/form_engine.h"
#include "forms/navigation.h"
#include "platform/conversions.h"
#include "platform/errors.h"
#include "platform/keys.h"

namespace quillary {

namespace {

constexpr std::string_view kPictureChars = "Y!LX#9NA";

char picture_at(const State& s, int position) {
  const std::string& pic = s.forms.field.picture;
  if (position < 1 || position > static_cast<int>(pic.size())) return ' ';
  return pic[static_cast<size_t>(position - 1)];
}

// Pads or cuts field_text to the field length, so the editing steps below can index
// any position of the field.
void fit_text(FormEngine& e) {
  e.field_text.resize(static_cast<size_t>(std::max(e.field.field_length, 0)), ' ');
}

void show_cursor_at(State& s, int position) {
  const FieldDef& f = s.forms.field;
  s.con.locate(f.field_row, f.field_column + position - 1);
  s.con.cursor_on();
}

int first_input_position(const State& s) {
  int p = 1;
  while (p < s.forms.field.field_length && !is_input_position(s, p)) ++p;
  return p;
}

void move_left(State& s) {
  FormEngine& e = s.forms;
  e.parked = false;
  for (;;) {
    if (e.p <= 1) {
      e.done = true;
      break;
    }
    --e.p;
    if (is_input_position(s, e.p)) break;
  }
  show_cursor_at(s, e.p);
}

void advance(State& s) {
  FormEngine& e = s.forms;
  const int len = e.field.field_length;
  if (e.parked) {
    s.con.sound(kClickHz, kClickTicks);
    e.parked = false;
  }
  while (e.p < len) {
    ++e.p;
    if (is_input_position(s, e.p)) {
      show_cursor_at(s, e.p);
      return;
    }
  }
  if (!is_input_position(s, len)) {
    // Trailing literals: back to the last input position before them.
    move_left(s);
  } else {
    e.parked = true;
    show_cursor_at(s, e.p);
  }
}

// Removes the character at p; the run of input positions after p (up to the next
// literal) closes up and a blank enters at its end.
void delete_at(State& s) {
  FormEngine& e = s.forms;
  const int len = e.field.field_length;
  fit_text(e);
  int k = 0;
  for (int i = e.p + 1; i <= len && is_input_position(s, i); ++i) ++k;
  const std::string& t = e.field_text;
  const size_t p = static_cast<size_t>(e.p);
  e.field_text = t.substr(0, p - 1) + t.substr(p, static_cast<size_t>(k)) + " " +
                 t.substr(p + static_cast<size_t>(k));
  --e.p;
  show_field(s);
  advance(s);
}

// The cursor goes to the first blank after the last non-blank character.
void end_rule(State& s) {
  FormEngine& e = s.forms;
  fit_text(e);
  int p = e.field.field_length;
  while (p > 1 && !is_input_position(s, p)) --p;
  bool moved = false;
  while (p > 1 && e.field_text[static_cast<size_t>(p - 1)] == ' ') {
    --p;
    moved = true;
  }
  if (p > 1 && moved) ++p;
  e.p = std::max(p, 1);
  e.parked = false;
  show_cursor_at(s, e.p);
}

void put_character(State& s, char c) {
  FormEngine& e = s.forms;
  fit_text(e);
  const size_t p = static_cast<size_t>(e.p);
  if (!e.insert_mode) {
    e.field_text[p - 1] = c;
    return;
  }
  const std::string old = e.field_text;
  std::string t = old.substr(0, p - 1);
  t.push_back(c);
  for (int i = e.p + 1; i <= e.field.field_length; ++i) {
    if (!is_input_position(s, i)) {
      t += old.substr(static_cast<size_t>(i - 1));
      break;
    }
    t.push_back(old[static_cast<size_t>(i - 2)]);
  }
  e.field_text = t;
}

void decimal_point_rule(State& s) {
  FormEngine& e = s.forms;
  const int len = e.field.field_length;
  if (e.p < e.dp) {
    fit_text(e);
    const size_t fraction_length = static_cast<size_t>(len - e.dp + 1);
    const std::string fraction = e.field_text.substr(e.field_text.size() - fraction_length);
    e.field_text = (e.p == 1 ? std::string("0") : e.field_text.substr(0, e.p - 1)) + fraction;
    format_field(s);
    e.p = e.dp + 1;
    if (e.p <= len) show_cursor_at(s, e.p);
  } else {
    s.con.beep();
  }
  if (e.p > len) e.done = true;
}

int decimal_point_position(const FieldDef& f) {
  const size_t dot = f.picture.find('.');
  return dot == std::string::npos ? f.field_length + 1 : static_cast<int>(dot) + 1;
}

void format_text(State& s) {
  FormEngine& e = s.forms;
  fit_text(e);
  for (int i = 1; i <= e.field.field_length; ++i) {
    if (!is_input_position(s, i)) e.field_text[static_cast<size_t>(i - 1)] = picture_at(s, i);
  }
}

void format_number(State& s) {
  FormEngine& e = s.forms;
  const int len = std::max(e.field.field_length, 0);
  const bool has_point = e.field.picture.find('.') != std::string::npos;
  const int dp = decimal_point_position(e.field);
  const int d = has_point ? len - dp : 0;
  const int w = dp - 1;

  std::string t = e.field_text;
  const size_t first = t.find_first_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first);
  if (const size_t blank = t.find(' '); blank != std::string::npos) t.resize(blank);

  if (text_to_number(t) == 0) {
    t = (w > 0 ? std::string(static_cast<size_t>(w - 1), ' ') + "0" : std::string()) + "." +
        std::string(static_cast<size_t>(d), '0');
  } else {
    if (t.find('.') == std::string::npos) t += ".";
    t.append(static_cast<size_t>(d), '0');
    const size_t dot = t.find('.');
    std::string whole;
    if (w > 0) {
      whole = t.substr(0, dot);
      const size_t width = static_cast<size_t>(w);
      if (whole.size() < width) {
        whole.insert(0, width - whole.size(), ' ');
      } else if (whole.size() > width) {
        whole = whole.substr(whole.size() - width);
      }
      if (text_to_number(whole) == 0) whole.back() = '0';
    }
    std::string shown = whole;
    if (d > 0) shown += "." + t.substr(dot + 1, static_cast<size_t>(d));
    t = shown;
  }
  if (t.size() > static_cast<size_t>(len)) t.resize(static_cast<size_t>(len));
  e.field_text = t;
}

}  // namespace

bool is_numeric_type(const std::string& field_type) {
  return field_type == "I" || field_type == "G" || field_type == "R" || field_type == "B";
}

bool is_input_position(const State& s, int position) {
  const char c = picture_at(s, position);
  return position >= 1 && position <= s.forms.field.field_length &&
         kPictureChars.find(c) != std::string_view::npos;
}

std::string trim_right(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

void show_field(State& s) {
  const FormEngine& e = s.forms;
  if (e.hidden) return;
  s.con.colour(e.field.fg_colour, e.field.bg_colour);
  s.con.locate(e.field.field_row, e.field.field_column);
  s.con.cursor_off();
  s.con.write(e.field_text);
}

void format_field(State& s) {
  if (is_numeric_type(s.forms.field.field_type)) {
    format_number(s);
  } else {
    format_text(s);
  }
  show_field(s);
}

void clear_message_line(State& s) {
  s.con.colour(7, s.forms.background_colour);
  s.con.locate(kMessageRow, 1);
  s.con.cursor_off();
  s.con.write(s.forms.message_blank);
}

void show_message(State& s, const std::string& t, int row, int column) {
  s.forms.message_flag = true;
  s.con.sound(kMessageHz, s.forms.message_ticks);
  const double centre = round_to_whole((81.0 - static_cast<double>(t.size())) / 2.0);
  s.con.locate(kMessageRow, static_cast<int>(centre));
  s.con.cursor_off();
  s.con.colour(0, 7);
  s.con.write(t);
  s.con.locate(row, column);
  s.con.cursor_on();
  s.con.flush_keys();
}

void set_cursor_shape(State& s) {
  const bool mono = s.forms.monochrome_page;
  if (s.forms.insert_mode) {
    mono ? s.con.cursor_shape(7, 12) : s.con.cursor_shape(3, 7);
  } else {
    mono ? s.con.cursor_shape(11, 12) : s.con.cursor_shape(6, 7);
  }
}

bool check_keystroke(State& s, char& c) {
  FormEngine& e = s.forms;
  const char pc = picture_at(s, e.p);
  const bool digit = c >= '0' && c <= '9';
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const bool sign = c == '+' || c == '-';
  const char* message = nullptr;
  switch (pc) {
    case '#':
      if (!digit && !sign && c != ' ') {
        message = " Only digits, signs and blanks allowed. Please re-enter. ";
      }
      break;
    case '9':
      if (is_numeric_type(e.field.field_type)) {
        if (!digit) message = " Only digits are allowed. Please re-enter. ";
      } else if (!digit && !sign) {
        message = " Only digits and signs allowed. Please re-enter. ";
      }
      break;
    case 'A':
      if (!letter) {
        message = " Only the letters  A through Z  can be entered here. Please re-enter. ";
      }
      break;
    case 'N':
      if (!letter && !digit) {
        message = " Only letters and the digits 0-9 can be entered. Please re-enter. ";
      }
      break;
    case '!':
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      break;
    case 'L':
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != 'Y' && c != 'N' && c != 'T' && c != 'F') {
        message = " Only Y,N,T or F can be entered here. Please re-enter. ";
      }
      break;
    case 'Y':
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != 'Y' && c != 'N') message = " Only Y or N can be entered here. Please re-enter. ";
      break;
    case 'X':
      break;
    default:
      s.con.write_line(std::string("EDIT PICTURE TYPE ") + pc + " NOT FOUND");
      throw ProgramEnd{1};
  }
  if (message == nullptr) return true;
  show_message(s, message, e.field.field_row, e.field.field_column + e.p - 1);
  return false;
}

void edit_field(State& s, int n, int f) {
  FormEngine& e = s.forms;
  e.parked = false;
  get_field(s, n, f);
  if (e.field.protected_field != 0) {
    format_field(s);
    put_field(s, n, f);
    return;
  }
  format_field(s);
  const bool numeric = is_numeric_type(e.field.field_type);
  e.p = first_input_position(s);
  if (numeric) e.dp = decimal_point_position(e.field);
  set_cursor_shape(s);
  e.entry_text = e.field_text;
  show_cursor_at(s, e.p);

  e.done = false;
  while (!e.done) {
    const std::string key = s.con.wait_key();
    e.form_exit_key = key;
    if (e.message_flag) {
      e.message_flag = false;
      clear_message_line(s);
      show_cursor_at(s, e.p);
    }
    if (is_command_key(s, key)) {
      if (key == keys::kRight) {
        advance(s);
      } else if (key == keys::kLeft) {
        move_left(s);
      } else if (key == keys::kHome) {
        e.p = first_input_position(s);
        show_cursor_at(s, e.p);
      } else if (key == keys::kIns) {
        e.insert_mode = !e.insert_mode;
        set_cursor_shape(s);
      } else if (key == keys::kDel) {
        delete_at(s);
      } else if (key == keys::kEnd) {
        end_rule(s);
      } else if (key == keys::kBackspace) {
        move_left(s);
        if (!e.done) delete_at(s);
      } else {
        e.done = true;
      }
    } else if (key.size() == 1 && key[0] >= 32 && key[0] <= 126) {
      char c = key[0];
      if (numeric && c == '.') {
        decimal_point_rule(s);
      } else if (check_keystroke(s, c)) {
        put_character(s, c);
        show_field(s);
        advance(s);
      }
    }
  }

  if (numeric && e.form_exit_key == keys::kEnter && e.field_text != e.entry_text) {
    // Enter after a change drops everything from the cursor to the end of the field.
    const size_t keep = static_cast<size_t>(e.parked ? e.p : e.p - 1);
    if (e.field_text.size() > keep) e.field_text.resize(keep);
    format_field(s);
  }
  if (e.field.field_type != "D") e.field_text = trim_right(e.field_text);
  e.cursor_position = e.p;
  put_field(s, n, f);
}

}  // namespace quillary
