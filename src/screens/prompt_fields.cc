#include "screens/prompt_fields.h"

#include <algorithm>

#include "app/state.h"
#include "platform/keys.h"

namespace quillary {

namespace {

// Double-line frame characters of code page 437.
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr uint8_t kHorizontal = 205, kVertical = 186;
constexpr uint8_t kTeeDown = 203, kTeeUp = 202, kTeeRight = 204, kTeeLeft = 185, kCross = 206;

constexpr int kToneHz = 1300;

bool is_mask_punctuation(char c) {
  return c >= 40 && c <= 47;
}

std::string mask_of(const PromptField& f) {
  std::string mask = f.mask.empty() ? std::string(static_cast<size_t>(f.length), ' ') : f.mask;
  mask.resize(static_cast<size_t>(std::max(f.length, 0)), ' ');
  return mask;
}

}  // namespace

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

void draw_box(Console& con, int top, int left, int width, int height) {
  const int right = left + width - 1;
  const int bottom = top + height - 1;
  const std::string horizontal(static_cast<size_t>(std::max(width - 2, 0)),
                               static_cast<char>(kHorizontal));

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

PromptEdit edit_prompt_field(State& s, const PromptField& field, const std::string& current_in) {
  Console& con = s.con;
  const int length = std::max(field.length, 0);
  const std::string mask = mask_of(field);
  std::string current = current_in;
  bool insert_mode = false;

  con.colour(0, 7);
  print_at(s.con, field.row, field.column, mask);
  if (!current.empty()) print_at(s.con, field.row, field.column, current);

  std::string buffer;
  int offset = 0;
  int count = 0;

  // Puts a character at the offset and moves on.
  auto take = [&](char c) {
    if (insert_mode) {
      ++count;
      buffer.insert(buffer.begin() + offset, c);
      buffer.resize(static_cast<size_t>(length));
      ++offset;
      print_at(s.con, field.row, field.column, buffer);
    } else {
      con.colour(15, 0);
      print_at(s.con, field.row, field.column + offset, std::string(1, c));
      buffer[static_cast<size_t>(offset)] = c;
      ++offset;
      count = std::max(count, offset);
    }
    con.locate(field.row, field.column + offset);
  };
  // A picture field adds its mask punctuation by itself.
  auto take_punctuation = [&]() {
    while (field.type == "P" && count < length && offset < length &&
           is_mask_punctuation(mask[static_cast<size_t>(offset)])) {
      take(mask[static_cast<size_t>(offset)]);
    }
  };
  auto restart = [&]() {
    buffer = mask;
    offset = 0;
    count = 0;
    con.locate(field.row, field.column);
    if (field.type == "P" && length > 0 && is_mask_punctuation(mask[0])) {
      take(mask[0]);
      take_punctuation();
    }
  };

  con.locate(field.row, field.column);
  con.cursor_on();
  restart();

  int ending = -1;
  while (ending < 0) {
    const std::string key = con.wait_key();
    if (key.size() == 1) {
      const unsigned char c = static_cast<unsigned char>(key[0]);
      if (key == keys::kEnter) {
        ending = 0;
      } else if (key == keys::kCtrlD) {
        buffer = mask;
        count = 0;
        current.clear();
        ending = 0;
      } else if (key == keys::kBackspace) {
        if (offset > 0) {
          print_at(s.con, field.row, field.column + offset, " ");
          --offset;
          --count;
          buffer = buffer.substr(0, static_cast<size_t>(offset)) +
                   mask.substr(static_cast<size_t>(offset));
          con.locate(field.row, field.column + offset);
        } else {
          print_at(s.con, field.row, field.column, " ");
          con.locate(field.row, field.column);
        }
      } else if (key == keys::kEsc) {
        if (s.prompts.escape_allowed) {
          s.prompts.escape_allowed = false;
          return PromptEdit{{}, 0, true};
        }
      } else if (c >= 32 && c <= 126) {
        if (c == '?') {
          restart();
          continue;
        }
        if (count >= length) {
          con.sound(kToneHz, 1);
          continue;
        }
        char ch = static_cast<char>(c);
        if (field.type == "N") {
          if (!((ch >= '0' && ch <= '9') || ch == '.')) continue;
        } else if (field.type == "U") {
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
          if (ch < 34 || ch > 96) continue;
        }
        take(ch);
        take_punctuation();
      }
      continue;
    }
    if (key.size() != 2 || key[0] != '\0') continue;
    if (key == keys::kHome) {
      ending = 7;
    } else if (key == keys::kUp) {
      ending = 8;
    } else if (key == keys::kPgUp) {
      ending = 9;
    } else if (key == keys::kLeft) {
      if (offset > 0) {
        --offset;
        con.locate(field.row, field.column + offset);
      } else {
        buffer = mask;
        count = 0;
        ending = 4;
      }
    } else if (key == keys::kRight) {
      ending = (offset == length) ? 6 : 0;
    } else if (key == keys::kEnd) {
      ending = 5;
    } else if (key == keys::kDown) {
      ending = 2;
    } else if (key == keys::kPgDn) {
      ending = 3;
    } else if (key == keys::kIns) {
      insert_mode = !insert_mode;
    } else if (key == keys::kDel) {
      if (offset != count) {
        buffer = buffer.substr(0, static_cast<size_t>(offset)) +
                 buffer.substr(static_cast<size_t>(offset) + 1,
                               static_cast<size_t>(count - offset - 1)) +
                 mask.substr(static_cast<size_t>(count - 1));
        --count;
        print_at(s.con, field.row, field.column, buffer);
        con.locate(field.row, field.column + offset);
      }
    } else if (key == keys::kF10) {
      ending = 1;
    }
  }

  PromptEdit result;
  result.ending = ending;
  if (ending == 1) {
    con.colour(7, 0);
    print_at(s.con, field.row, field.column, mask);
    result.text = buffer;
    return result;
  }
  print_at(s.con, field.row, field.column, std::string(static_cast<size_t>(length), ' '));
  result.text = buffer.substr(0, static_cast<size_t>(count));
  if (result.text.empty()) result.text = current;
  con.colour(7, 0);
  print_at(s.con, field.row, field.column, mask);
  print_at(s.con, field.row, field.column, result.text);
  return result;
}

void run_prompt_fields(State& s, int n) {
  PromptTable& t = s.prompts;
  n = std::clamp(n, 0, 15);
  for (int i = 0; i <= n; ++i) t[i].value.clear();
  t.escaped = false;
  int current = n >= 1 ? 1 : 0;
  while (current != 0) {
    PromptField& f = t[current];
    const std::string& text = f.value.empty() ? f.default_text : f.value;
    PromptEdit edit = edit_prompt_field(s, f, text);
    if (edit.escaped) {
      t.escaped = true;
      break;
    }
    f.value = edit.text;
    int link = -1;
    switch (edit.ending) {
      case 0:
        current = (current + 1 > n) ? 0 : current + 1;
        break;
      case 2:
        link = f.link_down;
        break;
      case 4:
        link = f.link_left;
        break;
      case 6:
        link = f.link_right;
        break;
      case 8:
        link = f.link_up;
        break;
      default:
        break;
    }
    if (link > 0 && link <= 15) current = link;
  }
  for (int i = 0; i <= n; ++i) t[i].default_text.clear();
}

std::string prompt_one(State& s, int row, int column, int length, std::string_view type,
                       std::string_view default_text) {
  PromptField& f = s.prompts.define(1, row, column, length, type);
  f.default_text = std::string(default_text);
  run_prompt_fields(s, 1);
  return s.prompts[1].value;
}

}  // namespace quillary
