// Grid operations of the console, and when the grid is shown; nothing here knows how.
#include "platform/console.h"

#include <algorithm>
#include <cstring>

namespace quillary {

void Console::clear_screen() {
  const Cell blank{' ', attribute()};
  for (auto& row : grid_) row.fill(blank);
  cursor_.row = 1;
  cursor_.column = 1;
  cells_changed();
}

void Console::locate(int row, int column) {
  cursor_.row = std::clamp(row, 1, kRows);
  cursor_.column = std::clamp(column, 1, kColumns);
}

void Console::cursor_shape(int start, int stop) {
  cursor_.shape_start = start;
  cursor_.shape_stop = stop;
}

void Console::colour(int fg, int bg) {
  // Values wrap instead of being clamped: background 9 becomes 1.
  fg_ = fg & 15;
  bg_ = bg & 7;
}

void Console::advance_line() {
  cursor_.column = 1;
  if (cursor_.row < kRows) {
    ++cursor_.row;
    return;
  }
  // At the bottom, rows 2-25 move up one and the cursor stays on row 25, whose new blanks take the
  // current colours.
  for (int r = 0; r + 1 < kRows; ++r) grid_[r] = grid_[r + 1];
  grid_[kRows - 1].fill(Cell{' ', attribute()});
}

void Console::put_char(uint8_t ch) {
  grid_[cursor_.row - 1][cursor_.column - 1] = Cell{ch, attribute()};
  // The wrap happens at once, so a character put at row 25, column 80 already scrolls the screen.
  if (cursor_.column < kColumns) {
    ++cursor_.column;
  } else {
    advance_line();
  }
}

void Console::write(std::string_view text) {
  if (text.size() <= static_cast<size_t>(kColumns) && cursor_.column > 1 &&
      cursor_.column - 1 + static_cast<int>(text.size()) > kColumns) {
    advance_line();
  }
  if (text.size() < static_cast<size_t>(kColumns) &&
      cursor_.column - 1 + static_cast<int>(text.size()) < kColumns) {
    // All of it before the last column: no character moves to the next line.
    const uint8_t attr = attribute();
    Cell* cell = &grid_[cursor_.row - 1][cursor_.column - 1];
    for (char c : text) *cell++ = Cell{static_cast<uint8_t>(c), attr};
    cursor_.column += static_cast<int>(text.size());
  } else {
    for (char c : text) put_char(static_cast<uint8_t>(c));
  }
  cells_changed();
}

void Console::line_end() {
  advance_line();
  cells_changed();
}

uint8_t Console::char_at(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return ' ';
  return grid_[row - 1][column - 1].ch;
}

uint8_t Console::attr_at(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return 0x07;
  return grid_[row - 1][column - 1].attr;
}

void Console::load_image(std::span<const uint8_t> bytes) {
  const size_t n = std::min<size_t>(bytes.size(), kRows * kColumns * 2);
  for (size_t i = 0; i < n; ++i) {
    Cell& cell = grid_[i / (2 * kColumns)][(i / 2) % kColumns];
    if (i % 2 == 0) {
      cell.ch = bytes[i];
    } else {
      cell.attr = bytes[i];
    }
  }
  cells_changed();
}

void Console::present() {
  backend_.present(grid_, cursor_);
  presented_grid_ = grid_;
  presented_cursor_ = cursor_;
  quiet_since_ms_ = ticks_.milliseconds();
}

void Console::before_wait() {
  // A cell is two bytes without padding: the grids compare as their bytes.
  static_assert(sizeof(Grid) == 2 * kRows * kColumns);
  if (std::memcmp(&grid_, &presented_grid_, sizeof(Grid)) != 0 || cursor_ != presented_cursor_) {
    present();
  }
}

void Console::cells_changed() {
  const int64_t now = ticks_.milliseconds();
  if (now - quiet_since_ms_ < kRefreshMs) return;
  quiet_since_ms_ = now;  // the terminal is current from here, whether it needs the grid
  before_wait();
}

std::string Console::inkey() {
  present();
  return backend_.read_key(0);
}

// The time spent waiting for the operator is not time a run has kept its screen back:
// the next change after the key is shown at the next key read, or kRefreshMs later.
std::string Console::wait_key() {
  present();
  for (;;) {
    std::string key = backend_.read_key(1000);
    if (!key.empty()) {
      quiet_since_ms_ = ticks_.milliseconds();
      return key;
    }
  }
}

void Console::flush_keys() {
  while (backend_.key_waiting()) backend_.read_key(0);
}

std::string Console::row_text(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  for (const Cell& cell : grid_[row - 1]) text.push_back(static_cast<char>(cell.ch));
  return text;
}

}  // namespace quillary
