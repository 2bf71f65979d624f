// The picture-driven field editor and the message line.
//
// Positions count from 1 to field_length. An input position is one whose picture
// character is one of "Y", "!", "L", "X", "#", "9", "N", "A"; every other position is
// a literal that is shown unchanged and skipped by the cursor.
#include "forms/field_editor.h"

#include <algorithm>
#include <utility>

#include "forms/catalogue.h"
#include "forms/form_engine.h"
#include "forms/navigation.h"
#include "platform/console.h"
#include "platform/conversions.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keys.h"

namespace quillary {

namespace {

constexpr std::string_view kPictureChars = "Y!LX#9NA";

// A position outside the picture reads as a blank. A blank is no picture character, so such a
// position counts as a literal and shows as a blank.
char picture_at(const FieldDef& field, int position) {
  const std::string& pic = field.picture;
  if (position < 1 || position > static_cast<int>(pic.size())) return ' ';
  return pic[static_cast<size_t>(position - 1)];
}

// Pads or cuts a field's text to the field length, so the editing steps below can
// index any position of the field.
void fit_text(const FieldDef& field, std::string& text) {
  // The lower bound of 0 matters because a negative length converted to size_t would ask for an
  // enormous string.
  text.resize(static_cast<size_t>(std::max(field.field_length, 0)), ' ');
}

// The scan stops at field_length even when that position is a literal, so a picture without input
// positions yields the last position, and a length of 0 yields 1.
int first_input_position(const FieldDef& field) {
  int p = 1;
  while (p < field.field_length && !is_input_position(field, p)) ++p;
  return p;
}

// Without a point the result lies one past the field. Every cursor position then counts as before
// the point, and the whole part is as wide as the field. The picture "#####.##" gives 6.
int decimal_point_position(const FieldDef& f) {
  const size_t dot = f.picture.find('.');
  return dot == std::string::npos ? f.field_length + 1 : static_cast<int>(dot) + 1;
}

// Converts ASCII letters alone; accented code page 437 characters pass through unchanged.
char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The message for a character that picture character pc does not take (after the
// upper-case conversion of "!", "L" and "Y"), or nullptr.
const char* refusal(char pc, bool numeric, char c) {
  const bool digit = c >= '0' && c <= '9';
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const bool sign = c == '+' || c == '-';
  switch (pc) {
    case '#':
      if (digit || sign || c == ' ') return nullptr;
      return " Only digits, signs and blanks allowed. Please re-enter. ";
    case '9':
      // In a numeric field "9" takes digits alone, while in a text field it takes signs as well. A
      // numeric picture that must accept a minus sign needs "#".
      if (numeric) return digit ? nullptr : " Only digits are allowed. Please re-enter. ";
      if (digit || sign) return nullptr;
      return " Only digits and signs allowed. Please re-enter. ";
    case 'A':
      if (letter) return nullptr;
      return " Only the letters  A through Z  can be entered here. Please re-enter. ";
    case 'N':
      if (letter || digit) return nullptr;
      return " Only letters and the digits 0-9 can be entered. Please re-enter. ";
    case 'L':
      if (c == 'Y' || c == 'N' || c == 'T' || c == 'F') return nullptr;
      return " Only Y,N,T or F can be entered here. Please re-enter. ";
    case 'Y':
      if (c == 'Y' || c == 'N') return nullptr;
      return " Only Y or N can be entered here. Please re-enter. ";
    default:  // "!" and "X" take every character
      return nullptr;
  }
}

// Printable ASCII goes to every picture; the code page 437 characters beyond it only to
// the pictures that take any character ("!" and "X"), and are ignored elsewhere.
bool typed_character(const FieldDef& field, int p, char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 32 && u <= 126) return true;
  const char pc = picture_at(field, p);
  return cp437::is_extended_character(u) && (pc == '!' || pc == 'X');
}

// Literals overwrite whatever stands at their positions; nothing is shifted to make room. With the
// picture "99/99/99" the text "12345678" becomes "12/45/78".
std::string format_text(const FieldDef& field, std::string text) {
  fit_text(field, text);
  for (int i = 1; i <= field.field_length; ++i) {
    if (!is_input_position(field, i)) text[static_cast<size_t>(i - 1)] = picture_at(field, i);
  }
  return text;
}

// Splits the field into w places before the point and d behind it. For "#####.##" the length is 8,
// dp is 6, w is 5 and d is 2. The text "12.5" is extended to "12.500", its whole part is padded to
// "   12", two decimals are taken, and the result is "   12.50".
std::string format_number(const FieldDef& field, const std::string& text) {
  const int len = std::max(field.field_length, 0);
  const bool has_point = field.picture.find('.') != std::string::npos;
  const int dp = decimal_point_position(field);
  const int d = has_point ? len - dp : 0;
  const int w = dp - 1;

  std::string t = text;
  const size_t first = t.find_first_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first);
  // The number ends at the first blank after its leading blanks, so "12 34" counts as "12".
  if (const size_t blank = t.find(' '); blank != std::string::npos) t.resize(blank);

  if (text_to_number(t) == 0) {
    // Zero is built directly, giving "    0.00" for "#####.##". Without a point in the picture
    // this text is one character too long, and the final cut to len removes its point.
    t = (w > 0 ? std::string(static_cast<size_t>(w - 1), ' ') + "0" : std::string()) + "." +
        std::string(static_cast<size_t>(d), '0');
  } else {
    if (t.find('.') == std::string::npos) t += ".";
    // Appending d zeros first guarantees that d decimals can be taken below. Surplus decimals are
    // cut, not rounded: "12.567" gives "12.56".
    t.append(static_cast<size_t>(d), '0');
    const size_t dot = t.find('.');
    std::string whole;
    if (w > 0) {
      whole = t.substr(0, dot);
      const size_t width = static_cast<size_t>(w);
      if (whole.size() < width) {
        whole.insert(0, width - whole.size(), ' ');
      } else if (whole.size() > width) {
        // A whole part that is too wide loses its leading characters: with five places "123456"
        // becomes "23456".
        whole = whole.substr(whole.size() - width);
      }
      // A whole part worth zero shows a 0 before the point, so ".5" becomes "    0.50". Taking
      // back() is valid because whole has exactly w characters here, and w is above 0.
      if (text_to_number(whole) == 0) whole.back() = '0';
    }
    std::string shown = whole;
    if (d > 0) shown += "." + t.substr(dot + 1, static_cast<size_t>(d));
    t = shown;
  }
  if (t.size() > static_cast<size_t>(len)) t.resize(static_cast<size_t>(len));
  return t;
}

// Leaves the cursor switched off after writing; an edit that goes on needs show_cursor_at
// afterwards.
void show_text(Console& con, const FieldDef& field, const std::string& text, bool hidden) {
  if (hidden) return;
  con.colour(field.fg_colour, field.bg_colour);
  con.locate(field.field_row, field.field_column);
  con.cursor_off();
  con.write(text);
}

void show_cursor_at(Console& con, const FieldEdit& edit) {
  con.locate(edit.field.field_row, edit.field.field_column + edit.p - 1);
  con.cursor_on();
}

// Shows on the console what the last key did to the edit.
void show_edit(Console& con, FormEngine& e, const FieldEdit& edit, EditOutcome outcome) {
  // The text is written first, because writing moves and hides the cursor; the cursor is put back
  // last. A rejected key sets neither redraw flag, so show_message returns the cursor to the field
  // itself.
  if (edit.redraw_text) show_text(con, edit.field, edit.field_text, e.hidden);
  switch (outcome) {
    case EditOutcome::kClick:
      con.sound(kClickHz, kClickTicks);
      break;
    case EditOutcome::kBeep:
      con.beep();
      break;
    case EditOutcome::kInsertToggled:
      set_cursor_shape(con, e);
      break;
    case EditOutcome::kRejected:
      show_message(con, e, edit.message, edit.field.field_row,
                   edit.field.field_column + edit.p - 1);
      break;
    case EditOutcome::kUnknownPicture:
      con.write_line(edit.message);
      break;
    case EditOutcome::kContinue:
    case EditOutcome::kDone:
      break;
  }
  if (edit.redraw_cursor) show_cursor_at(con, edit);
}

}  // namespace

// The initialisers depend on the order in which the members are declared: text is moved into
// field_text, so entry_text must copy from field_text afterwards, and p and dp read the field
// already copied.
FieldEdit::FieldEdit(const FieldDef& def, std::string text, bool insert)
    : field(def),
      field_text(std::move(text)),
      entry_text(field_text),
      p(first_input_position(field)),
      dp(decimal_point_position(field)),
      insert_mode(insert) {}

bool FieldEdit::numeric() const {
  return is_numeric_type(field.field_type);
}

EditOutcome FieldEdit::apply(const std::string& key, bool command_key) {
  redraw_text = false;
  redraw_cursor = false;
  message.clear();
  EditOutcome outcome = EditOutcome::kContinue;
  if (command_key) {
    outcome = command(key);
  } else if (key.size() == 1 && typed_character(field, p, key[0])) {
    outcome = type(key[0]);
  }
  // A specific outcome such as a beep takes precedence over kDone, so the caller's loop must test
  // done and not the outcome.
  return done && outcome == EditOutcome::kContinue ? EditOutcome::kDone : outcome;
}

EditOutcome FieldEdit::command(const std::string& key) {
  if (key == keys::kRight) return advance();
  if (key == keys::kLeft) {
    move_left();
  } else if (key == keys::kHome) {
    move_to(first_input_position(field));
  } else if (key == keys::kIns) {
    insert_mode = !insert_mode;
    return EditOutcome::kInsertToggled;
  } else if (key == keys::kDel) {
    return delete_at();
  } else if (key == keys::kEnd) {
    end_rule();
  } else if (key == keys::kBackspace) {
    // The cursor first steps back, over literals if need be, and the character there is deleted.
    // With no input position to the left, move_left ends the edit and nothing is deleted.
    move_left();
    if (!done) return delete_at();
  } else {
    // Every command key without an editing meaning here ends the edit; the form driver then acts
    // on it through form_exit_key.
    done = true;
  }
  return EditOutcome::kContinue;
}

EditOutcome FieldEdit::type(char c) {
  // The point is handled before the picture check, which would refuse it at a "#" or "9" position.
  if (numeric() && c == '.') return decimal_point_rule();
  if (const EditOutcome checked = check_keystroke(c); checked != EditOutcome::kContinue) {
    return checked;
  }
  put_character(c);
  redraw_text = true;
  return advance();
}

EditOutcome FieldEdit::check_keystroke(char& c) {
  const char pc = picture_at(field, p);
  if (kPictureChars.find(pc) == std::string_view::npos) {
    message = std::string("EDIT PICTURE TYPE ") + pc + " NOT FOUND";
    return EditOutcome::kUnknownPicture;
  }
  // Conversion comes before the check, so a typed "y" is accepted as "Y" and stored that way,
  // since c refers to the caller's character.
  if (pc == '!' || pc == 'L' || pc == 'Y') c = upper_case(c);
  const char* refused = refusal(pc, numeric(), c);
  if (refused == nullptr) return EditOutcome::kContinue;
  message = refused;
  return EditOutcome::kRejected;
}

void FieldEdit::move_to(int position) {
  p = position;
  redraw_cursor = true;
}

// Steps to the previous input position. When there is none, the cursor ends on position 1 and the
// edit is done.
void FieldEdit::move_left() {
  parked = false;
  for (;;) {
    if (p <= 1) {
      done = true;
      break;
    }
    --p;
    if (is_input_position(field, p)) break;
  }
  move_to(p);
}

// Moves to the next input position: in "99/99/99" from 2 to 4. On an input position at the end of
// the field the first call parks the cursor there, and a further call while parked reports the
// click. The old parked state is therefore read before it is cleared.
EditOutcome FieldEdit::advance() {
  const int len = field.field_length;
  const EditOutcome outcome = parked ? EditOutcome::kClick : EditOutcome::kContinue;
  parked = false;
  while (p < len) {
    ++p;
    if (is_input_position(field, p)) {
      move_to(p);
      return outcome;
    }
  }
  if (!is_input_position(field, len)) {
    // Trailing literals: back to the last input position before them.
    move_left();
  } else {
    parked = true;
    move_to(p);
  }
  return outcome;
}

// Removes the character at p; the run of input positions after p (up to the next
// literal) closes up and a blank enters at its end.
EditOutcome FieldEdit::delete_at() {
  // With "99/99/99" and the text "12/34/56", deleting at position 4 gives k = 1 and the text "12/4
  // /56". The literal and everything behind it stay in place, and the length is unchanged.
  const int len = field.field_length;
  fit_text(field, field_text);
  int k = 0;
  for (int i = p + 1; i <= len && is_input_position(field, i); ++i) ++k;
  const std::string& t = field_text;
  const size_t at = static_cast<size_t>(p);
  field_text = t.substr(0, at - 1) + t.substr(at, static_cast<size_t>(k)) + " " +
               t.substr(at + static_cast<size_t>(k));
  // Stepping back one lets advance return to the same position and request the cursor redraw.
  --p;
  redraw_text = true;
  return advance();
}

// The cursor goes to the first blank after the last non-blank character.
void FieldEdit::end_rule() {
  fit_text(field, field_text);
  int q = field.field_length;
  while (q > 1 && !is_input_position(field, q)) --q;
  bool moved = false;
  // A literal such as "/" counts as non-blank, so in "12/  /  " the scan stops at 6 and the cursor
  // goes to 7. In a full field nothing moves, and the cursor stays on the last input position.
  while (q > 1 && field_text[static_cast<size_t>(q - 1)] == ' ') {
    --q;
    moved = true;
  }
  if (q > 1 && moved) ++q;
  parked = false;
  move_to(std::max(q, 1));
}

void FieldEdit::put_character(char c) {
  fit_text(field, field_text);
  const size_t at = static_cast<size_t>(p);
  if (!insert_mode) {
    field_text[at - 1] = c;
    return;
  }
  const std::string old = field_text;
  std::string t = old.substr(0, at - 1);
  t.push_back(c);
  // Insertion shifts characters right up to the next literal, and the last one of that run is
  // lost. With "99/99/99", inserting "9" at position 4 of "12/34/56" gives "12/93/56".
  for (int i = p + 1; i <= field.field_length; ++i) {
    if (!is_input_position(field, i)) {
      t += old.substr(static_cast<size_t>(i - 1));
      break;
    }
    t.push_back(old[static_cast<size_t>(i - 2)]);
  }
  field_text = t;
}

// A point before the decimal point keeps what stands before the cursor as the whole
// part (0 on position 1) and moves the cursor behind the point; anywhere else it beeps.
// The edit ends when the cursor has no place left in the field.
EditOutcome FieldEdit::decimal_point_rule() {
  const int len = field.field_length;
  EditOutcome outcome = EditOutcome::kBeep;
  if (p < dp) {
    fit_text(field, field_text);
    // The fraction includes the point itself. With "#####.##" and "12345.50", a point typed at
    // position 3 joins "12" and ".50" into "   12.50" and moves the cursor to 7. Without a point
    // in the picture the fraction is empty and the cursor lands beyond the field, which ends the
    // edit.
    const size_t fraction_length = static_cast<size_t>(len - dp + 1);
    const std::string fraction = field_text.substr(field_text.size() - fraction_length);
    const std::string whole = p == 1 ? std::string("0") : field_text.substr(0, p - 1);
    field_text = formatted_text(field, whole + fraction);
    redraw_text = true;
    p = dp + 1;
    if (p <= len) move_to(p);
    outcome = EditOutcome::kContinue;
  }
  if (p > len) done = true;
  return outcome;
}

bool FieldEdit::finish(const std::string& exit_key) {
  if (!numeric() || exit_key != keys::kEnter || field_text == entry_text) return false;
  // Enter after a change drops everything from the cursor to the end of the field.
  const size_t keep = static_cast<size_t>(parked ? p : p - 1);
  if (field_text.size() > keep) field_text.resize(keep);
  field_text = formatted_text(field, field_text);
  return true;
}

std::string FieldEdit::stored_text() const {
  return field.field_type == "D" ? field_text : trim_right(field_text);
}

bool is_numeric_type(const std::string& field_type) {
  return field_type == "I" || field_type == "G" || field_type == "R" || field_type == "B";
}

// The bound on field_length matters when the picture is longer than the field: the surplus picture
// characters are not input positions.
bool is_input_position(const FieldDef& field, int position) {
  const char c = picture_at(field, position);
  return position >= 1 && position <= field.field_length &&
         kPictureChars.find(c) != std::string_view::npos;
}

std::string trim_right(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string formatted_text(const FieldDef& field, const std::string& text) {
  return is_numeric_type(field.field_type) ? format_number(field, text) : format_text(field, text);
}

void show_field(Console& con, const FormEngine& e) {
  show_text(con, e.field, e.field_text, e.hidden);
}

void format_field(Console& con, FormEngine& e) {
  e.field_text = formatted_text(e.field, e.field_text);
  show_field(con, e);
}

// Leaves message_flag alone; callers reset it themselves.
void clear_message_line(Console& con, const FormEngine& e) {
  con.colour(kLightGrey, e.background_colour);
  con.locate(kMessageRow, 1);
  con.cursor_off();
  con.write(e.message_blank);
}

void show_message(Console& con, FormEngine& e, const std::string& t, int row, int column) {
  e.message_flag = true;
  con.sound(kMessageHz, e.message_ticks);
  // A text of 20 characters gives 30.5 and starts at column 30; one of 79 starts at column 1.
  // Longer texts do not fit the line.
  const double centre = round_to_whole((81.0 - static_cast<double>(t.size())) / 2.0);
  con.locate(kMessageRow, static_cast<int>(centre));
  con.cursor_off();
  con.colour(kBlack, kLightGrey);
  con.write(t);
  con.locate(row, column);
  con.cursor_on();
  // Keys typed ahead are dropped, since the next key read by edit_field would clear the message at
  // once.
  con.flush_keys();
}

void set_cursor_shape(Console& con, const FormEngine& e) {
  const bool mono = e.monochrome_page;
  if (e.insert_mode) {
    mono ? con.cursor_shape(7, 12) : con.cursor_shape(3, 7);
  } else {
    mono ? con.cursor_shape(11, 12) : con.cursor_shape(6, 7);
  }
}

void edit_field(Console& con, FormEngine& e, TransactionRecord& trans, int n, int f) {
  get_field(e, trans, n, f);
  // Formatting comes before the edit is created, so entry_text holds the formatted text and
  // reformatting alone does not count as a change in finish.
  format_field(con, e);
  if (e.field.protected_field != 0) {
    put_field(e, trans, n, f);
    return;
  }
  FieldEdit edit(e.field, e.field_text, e.insert_mode);
  set_cursor_shape(con, e);
  show_cursor_at(con, edit);
  while (!edit.done) {
    const std::string key = con.wait_key();
    e.form_exit_key = key;
    if (e.message_flag) {
      e.message_flag = false;
      clear_message_line(con, e);
      // Clearing the message line moved and hid the cursor, so it is shown in the field again
      // before the key is applied.
      show_cursor_at(con, edit);
    }
    const EditOutcome outcome = edit.apply(key, is_command_key(e.command_keys, key));
    // Copied back after each key, because set_cursor_shape reads the engine's flag and the mode
    // carries over to the next field.
    e.insert_mode = edit.insert_mode;
    show_edit(con, e, edit, outcome);
    // Thrown after show_edit so that the message is already written; the edited text is not stored
    // in this case.
    if (outcome == EditOutcome::kUnknownPicture) throw ProgramEnd{1};
  }
  // The edit worked on its own copy of the text. finish must run before stored_text, and the
  // result must be back in e before put_field is called.
  if (edit.finish(e.form_exit_key)) show_text(con, edit.field, edit.field_text, e.hidden);
  e.field_text = edit.stored_text();
  e.cursor_position = edit.p;
  put_field(e, trans, n, f);
}

}  // namespace quillary
