#include "screens/prompt_fields.h"

#include <algorithm>
#include <utility>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"

namespace quillary {

namespace {

// Double-line frame characters of code page 437.
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr uint8_t kHorizontal = 205, kVertical = 186;
constexpr uint8_t kTeeDown = 203, kTeeUp = 202, kTeeRight = 204, kTeeLeft = 185, kCross = 206;

constexpr int kToneHz = 1300;

// Codes 40 to 47 are the characters ( ) * + , - . and /, so the slashes of a date mask count as
// punctuation but a colon does not.
bool is_mask_punctuation(char c) {
  return c >= 40 && c <= 47;
}

// Cuts or pads the mask to the field length, so that an offset below length_ is a valid index into
// both the mask and the buffer copied from it.
std::string mask_of(const PromptField& f) {
  std::string mask = f.mask.empty() ? std::string(static_cast<size_t>(f.length), ' ') : f.mask;
  mask.resize(static_cast<size_t>(std::max(f.length, 0)), ' ');
  return mask;
}

}  // namespace

// The old value stays in place, since run_prompt_fields empties the values itself. An index
// outside 0 to 15 throws from at().
PromptField& PromptTable::define(int i, int row, int column, int length, std::string_view type) {
  PromptField& f = (*this)[i];
  f.row = row;
  f.column = column;
  f.length = length;
  f.type = std::string(type);
  f.mask.clear();
  f.default_text.clear();
  f.link_left = f.link_right = f.link_up = f.link_down = 0;
  return f;
}

void print_at(Console& con, int row, int column, std::string_view text) {
  con.locate(row, column);
  con.write(text);
}

void open_screen(Console& con, const ScreenTitle& t) {
  con.colour(kLightGrey, kBlack);
  con.clear_screen();
  con.colour(t.frame_colour, kBlack);
  draw_box(con, t.top, t.left, t.width, t.height);
  con.colour(t.title_colour, kBlack);
  print_at(con, t.row, t.column, t.title);
}

void show_alert(Console& con, const Alert& a) {
  con.beep();
  con.colour(kRed, kBlack);
  print_at(con, a.row, a.column, a.message);
  con.colour(kLightGrey, kBlack);
  print_at(con, a.prompt_row, a.prompt_column, a.prompt);
  con.wait_key();
}

// Looks at the characters already under three of the corners and picks the piece that joins both
// frames; the bottom right corner is drawn plain. For example, a top left corner placed on the
// bottom left corner of another frame becomes a tee opening to the right. A character without a
// case of its own is written back unchanged.
void draw_box(Console& con, int top, int left, int width, int height) {
  const int right = left + width - 1;
  const int bottom = top + height - 1;
  // Widths below 2 give an empty edge; without the max a negative count would become a huge
  // size_t.
  const std::string horizontal(static_cast<size_t>(std::max(width - 2, 0)),
                               static_cast<char>(kHorizontal));

  // Both upper corners must be read before the top edge is written over them.
  uint8_t top_left = con.char_at(top, left);
  switch (top_left) {
    case ' ':
      top_left = kTopLeft;
      break;
    case kTopRight:
      top_left = kTeeDown;
      break;
    case kVertical:
    case kBottomLeft:
      top_left = kTeeRight;
      break;
    case kBottomRight:
    case kCross:
      top_left = kCross;
      break;
    default:
      break;
  }
  uint8_t top_right = con.char_at(top, right);
  switch (top_right) {
    case ' ':
      top_right = kTopRight;
      break;
    case kBottomRight:
      top_right = kTeeLeft;
      break;
    case kTeeUp:
    case kCross:
      top_right = kCross;
      break;
    default:
      break;
  }
  con.locate(top, left);
  con.write(std::string(1, static_cast<char>(top_left)) + horizontal +
            std::string(1, static_cast<char>(top_right)));

  for (int row = top + 1; row <= bottom - 1; ++row) {
    print_at(con, row, left, std::string(1, static_cast<char>(kVertical)));
    print_at(con, row, right, std::string(1, static_cast<char>(kVertical)));
  }

  uint8_t bottom_left = con.char_at(bottom, left);
  switch (bottom_left) {
    case ' ':
      bottom_left = kBottomLeft;
      break;
    case kBottomRight:
      bottom_left = kTeeUp;
      break;
    default:
      break;
  }
  con.locate(bottom, left);
  con.write(std::string(1, static_cast<char>(bottom_left)) + horizontal +
            std::string(1, static_cast<char>(kBottomRight)));
}

PromptEditState::PromptEditState(const PromptField& field, std::string current, bool escape_allowed)
    : field_(field),
      length_(std::max(field.length, 0)),
      mask_(mask_of(field)),
      current_(std::move(current)),
      escape_allowed_(escape_allowed) {
  // Has to follow the initializers, because it copies mask_ and reads length_ and the field type.
  restart();
}

// Typing replaces the offered text as a whole: with "012" on offer, Enter alone gives "012", while
// "5" and Enter give "5". Cells from count_ on are left out except after F10.
std::string PromptEditState::text() const {
  if (ending_ == PromptEnding::kF10) return buffer_;
  std::string taken = buffer_.substr(0, static_cast<size_t>(count_));
  return taken.empty() ? current_ : taken;
}

// Puts a character at the offset and moves on.
void PromptEditState::take(char c) {
  if (insert_mode_) {
    ++count_;
    // Inserting makes the buffer one cell too long, and the resize drops the last one. The callers
    // check that count_ is below length_ first, so no taken cell is pushed out.
    buffer_.insert(buffer_.begin() + offset_, c);
    buffer_.resize(static_cast<size_t>(length_));
    ++offset_;
  } else {
    buffer_[static_cast<size_t>(offset_)] = c;
    ++offset_;
    // Overwriting inside the text leaves the count alone: at offset 1 of 3 characters, the offset
    // becomes 2 and the count stays 3.
    count_ = std::max(count_, offset_);
  }
}

// A picture field adds its mask punctuation by itself.
void PromptEditState::take_punctuation() {
  // With the mask "  /  /  ", the second digit brings the offset to 2, where "/" is taken and the
  // cursor moves to 3. The loop also passes several marks in a row, such as ")-".
  while (field_.type == "P" && count_ < length_ && offset_ < length_ &&
         is_mask_punctuation(mask_[static_cast<size_t>(offset_)])) {
    take(mask_[static_cast<size_t>(offset_)]);
  }
}

// Leaves insert_mode_ and current_ alone, so Ins stays in force after "?" and the offered text can
// still be accepted.
void PromptEditState::restart() {
  buffer_ = mask_;
  offset_ = 0;
  key_offset_ = 0;
  count_ = 0;
  if (field_.type == "P" && length_ > 0 && is_mask_punctuation(mask_[0])) {
    take(mask_[0]);
    take_punctuation();
  }
}

PromptKeyOutcome PromptEditState::end(PromptEnding ending) {
  ending_ = ending;
  return PromptKeyOutcome::kEnded;
}

PromptKeyOutcome PromptEditState::apply(const std::string& key) {
  // Kept before the key acts, so that show_key can redraw from the old cursor to the new one,
  // punctuation included.
  key_offset_ = offset_;
  if (key == keys::kEnter) return end(PromptEnding::kNext);
  if (key == keys::kCtrlD) {
    buffer_ = mask_;
    count_ = 0;
    // Without this, text() would fall back to the offered text and the field could not be emptied.
    current_.clear();
    return end(PromptEnding::kNext);
  }
  if (key == keys::kBackspace) {
    if (offset_ > 0) {
      --offset_;
      --count_;
      buffer_ = buffer_.substr(0, static_cast<size_t>(offset_)) +
                mask_.substr(static_cast<size_t>(offset_));
    }
    return PromptKeyOutcome::kErased;
  }
  if (key == keys::kEsc) {
    if (!escape_allowed_) return PromptKeyOutcome::kUnchanged;
    escape_allowed_ = false;
    return PromptKeyOutcome::kEscaped;
  }
  if (key.size() == 1) return type(key[0]);
  if (key.size() != 2 || key[0] != '\0') return PromptKeyOutcome::kUnchanged;
  return apply_extended(key);
}

// Printable ASCII reaches every type's filter; the code page 437 characters beyond it
// only the types that take any character ("A" and "P"), not digits or upper case.
bool PromptEditState::takes_key(char c) const {
  // char may be signed, which would make the codes from 128 up negative and fail the comparisons.
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 32 && u <= 126) return true;
  return cp437::is_extended_character(u) && field_.type != "N" && field_.type != "U";
}

PromptKeyOutcome PromptEditState::type(char c) {
  if (!takes_key(c)) return PromptKeyOutcome::kUnchanged;
  // Tested before the room check, so a full field can be restarted too. It also means that "?"
  // cannot be typed into a field.
  if (c == '?') {
    restart();
    return PromptKeyOutcome::kRestarted;
  }
  if (count_ >= length_) return PromptKeyOutcome::kFull;
  if (field_.type == "N") {
    if (!((c >= '0' && c <= '9') || c == '.')) return PromptKeyOutcome::kUnchanged;
  } else if (field_.type == "U") {
    // Letters are raised before the range test, so "y" (121) passes as "Y" (89). The range 34 to
    // 96 shuts out the blank and "!".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 34 || c > 96) return PromptKeyOutcome::kUnchanged;
  }
  take(c);
  take_punctuation();
  return PromptKeyOutcome::kTyped;
}

PromptKeyOutcome PromptEditState::apply_extended(const std::string& key) {
  if (key == keys::kHome) return end(PromptEnding::kHome);
  if (key == keys::kUp) return end(PromptEnding::kUp);
  if (key == keys::kPgUp) return end(PromptEnding::kPgUp);
  if (key == keys::kLeft) {
    if (offset_ > 0) {
      --offset_;
      return PromptKeyOutcome::kMoved;
    }
    // Left on the first cell gives up what was typed; with a count of 0, text() returns the
    // offered text.
    buffer_ = mask_;
    count_ = 0;
    return end(PromptEnding::kLeft);
  }
  if (key == keys::kRight) {
    // Right ends the edit wherever the cursor is. In a one-character field it goes to the next
    // entry before typing, but follows the right link once the character is in.
    return end(offset_ == length_ ? PromptEnding::kRight : PromptEnding::kNext);
  }
  if (key == keys::kEnd) return end(PromptEnding::kEnd);
  if (key == keys::kDown) return end(PromptEnding::kDown);
  if (key == keys::kPgDn) return end(PromptEnding::kPgDn);
  if (key == keys::kIns) {
    insert_mode_ = !insert_mode_;
    return PromptKeyOutcome::kInsertToggled;
  }
  if (key == keys::kDel) {
    if (offset_ == count_) return PromptKeyOutcome::kUnchanged;
    // Joins the part before the cursor, the taken cells after it and enough mask to restore the
    // length. For "ABC" in five cells with the cursor on "B", that is "A", "C" and three mask
    // cells.
    buffer_ = buffer_.substr(0, static_cast<size_t>(offset_)) +
              buffer_.substr(static_cast<size_t>(offset_) + 1,
                             static_cast<size_t>(count_ - offset_ - 1)) +
              mask_.substr(static_cast<size_t>(count_ - 1));
    --count_;
    return PromptKeyOutcome::kDeleted;
  }
  if (key == keys::kF10) return end(PromptEnding::kF10);
  return PromptKeyOutcome::kUnchanged;
}

namespace {

// Shows the characters the edit took from offset `from` on: in overwrite mode each one
// bright white on black, in insert mode the whole buffer in the colour in use.
void show_taken(Console& con, const PromptEditState& e, int from) {
  const PromptField& f = e.field();
  if (e.offset() == from) return;
  if (e.insert_mode()) {
    // An insertion also shifts the cells to the right of the cursor, so drawing just the new
    // character would not be enough.
    print_at(con, f.row, f.column, e.buffer());
  } else {
    for (int i = from; i < e.offset(); ++i) {
      con.colour(kWhite, kBlack);
      print_at(con, f.row, f.column + i, std::string(1, e.buffer()[static_cast<size_t>(i)]));
      con.locate(f.row, f.column + i + 1);
    }
  }
  con.locate(f.row, f.column + e.offset());
}

// The field before the first key: the mask black on light grey with the current text
// over it, the cursor on, then whatever the picture put in at once.
void show_opening(Console& con, const PromptEditState& e) {
  const PromptField& f = e.field();
  con.colour(kBlack, kLightGrey);
  print_at(con, f.row, f.column, e.mask());
  if (!e.current().empty()) print_at(con, f.row, f.column, e.current());
  con.locate(f.row, f.column);
  con.cursor_on();
  con.locate(f.row, f.column);
  show_taken(con, e, 0);
}

// What one key changed, and the tone it asks for.
void show_key(Console& con, const PromptEditState& e, PromptKeyOutcome outcome) {
  const PromptField& f = e.field();
  switch (outcome) {
    case PromptKeyOutcome::kTyped:
      show_taken(con, e, e.key_offset());
      break;
    case PromptKeyOutcome::kRestarted:
      // show_taken returns without moving the cursor when the restart took no punctuation, so it
      // is placed here first.
      con.locate(f.row, f.column);
      show_taken(con, e, 0);
      break;
    case PromptKeyOutcome::kErased:
      print_at(con, f.row, f.column + e.key_offset(), " ");
      con.locate(f.row, f.column + e.offset());
      break;
    case PromptKeyOutcome::kMoved:
      con.locate(f.row, f.column + e.offset());
      break;
    case PromptKeyOutcome::kDeleted:
      print_at(con, f.row, f.column, e.buffer());
      con.locate(f.row, f.column + e.offset());
      break;
    case PromptKeyOutcome::kFull:
      con.sound(kToneHz, 1);
      break;
    default:
      break;
  }
}

// The accepted field: light grey on black, after F10 the bare mask, otherwise the mask
// with the accepted text over it.
void show_closing(Console& con, const PromptEditState& e, const std::string& text) {
  const PromptField& f = e.field();
  if (e.ending() == PromptEnding::kF10) {
    con.colour(kLightGrey, kBlack);
    print_at(con, f.row, f.column, e.mask());
    return;
  }
  print_at(con, f.row, f.column, std::string(static_cast<size_t>(e.length()), ' '));
  con.colour(kLightGrey, kBlack);
  print_at(con, f.row, f.column, e.mask());
  // Text shorter than the field leaves the rest of the mask visible.
  print_at(con, f.row, f.column, text);
}

}  // namespace

PromptEdit edit_prompt_field(Console& con, PromptTable& prompts, const PromptField& field,
                             const std::string& current) {
  PromptEditState edit(field, current, prompts.escape_allowed);
  show_opening(con, edit);
  for (;;) {
    const PromptKeyOutcome outcome = edit.apply(con.wait_key());
    if (outcome == PromptKeyOutcome::kEscaped) {
      // The edit cleared its own copy of the permission; the table's must go as well, or the next
      // field would accept Esc again.
      prompts.escape_allowed = false;
      return PromptEdit{{}, PromptEnding::kNext, true};
    }
    if (outcome == PromptKeyOutcome::kEnded) break;
    show_key(con, edit, outcome);
  }
  PromptEdit result{edit.text(), edit.ending(), false};
  show_closing(con, edit, result.text);
  return result;
}

void run_prompt_fields(Console& con, PromptTable& prompts, int n) {
  PromptTable& t = prompts;
  // 15 is the last index of the table. With n at 0 the loop below is skipped and just entry 0 is
  // cleared.
  n = std::clamp(n, 0, 15);
  for (int i = 0; i <= n; ++i) t[i].value.clear();
  t.escaped = false;
  int current = n >= 1 ? 1 : 0;
  while (current != 0) {
    PromptField& f = t[current];
    // Coming back to a field offers what was accepted there earlier; a field left empty offers its
    // default again.
    const std::string& text = f.value.empty() ? f.default_text : f.value;
    PromptEdit edit = edit_prompt_field(con, t, f, text);
    if (edit.escaped) {
      t.escaped = true;
      break;
    }
    f.value = edit.text;
    int link = -1;
    switch (edit.ending) {
      case PromptEnding::kNext:
        current = (current + 1 > n) ? 0 : current + 1;
        break;
      case PromptEnding::kDown:
        link = f.link_down;
        break;
      case PromptEnding::kLeft:
        link = f.link_left;
        break;
      case PromptEnding::kRight:
        link = f.link_right;
        break;
      case PromptEnding::kUp:
        link = f.link_up;
        break;
      default:
        break;
    }
    // A link of 0, or an ending without a link such as F10 or Home, leaves current unchanged, so
    // the same field opens again. The upper bound keeps the table access in range.
    if (link > 0 && link <= 15) current = link;
  }
  // Defaults last for one run, so a caller has to set them again before the next.
  for (int i = 0; i <= n; ++i) t[i].default_text.clear();
}

// Overwrites entry 1 of the shared table. The returned text does not tell whether Esc was pressed;
// callers read prompts.escaped for that.
std::string prompt_one(Console& con, PromptTable& prompts, int row, int column, int length,
                       std::string_view type, std::string_view default_text) {
  PromptField& f = prompts.define(1, row, column, length, type);
  f.default_text = std::string(default_text);
  run_prompt_fields(con, prompts, 1);
  return prompts[1].value;
}

}  // namespace quillary
