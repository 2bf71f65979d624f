// The 80 x 25 console: an in-memory grid of code page 437 characters and PC attribute
// bytes, plus the cursor, is the truth; every screen operation of the program works on
// it. A ConsoleBackend shows the grid (terminal) or records it (tests) and supplies keys.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console_backend.h"

namespace quillary {

// The sixteen PC text colours: 0-7 for foreground and background, 8-15 (the bright ones)
// for foreground only.
enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

class Console {
 public:
  explicit Console(ConsoleBackend& backend) : backend_(backend) {}

  // All cells blank in the current colours; cursor to row 1, column 1.
  void clear_screen();
  // Moves the cursor (rows 1-25, columns 1-80; out-of-range values are clamped).
  void locate(int row, int column);
  void cursor_on() { cursor_.visible = true; }
  void cursor_off() { cursor_.visible = false; }
  void cursor_shape(int start, int stop);
  // Foreground 0-15, background 0-7; applies to later output.
  void colour(int fg, int bg);
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  uint8_t attribute() const { return static_cast<uint8_t>((fg_ & 15) | ((bg_ & 7) << 4)); }

  // Writes text (code page 437 bytes) at the cursor and advances it. A text of at most
  // 80 characters that would run past column 80 starts on the next line. Passing column
  // 80 moves to the next line; passing row 25 scrolls the screen up one row.
  void write(std::string_view text);
  // Moves the cursor to column 1 of the next line (scrolling at row 25).
  void line_end();
  void write_line(std::string_view text) {
    write(text);
    line_end();
  }

  uint8_t char_at(int row, int column) const;
  uint8_t attr_at(int row, int column) const;

  // Copies up to 4000 bytes (character, attribute pairs in screen order) to the grid
  // from row 1, column 1; cells beyond the bytes keep their contents.
  void load_image(std::span<const uint8_t> bytes);

  void beep() { backend_.beep(); }
  void sound(int hz, double ticks) { backend_.sound(hz, ticks); }

  // Non-blocking read: "" when no key waits.
  std::string inkey();
  // Polls until a key arrives.
  std::string wait_key();
  // Discards every key already waiting.
  void flush_keys();

  // Pushes the grid to the backend (also done before every key read).
  void present() { backend_.present(grid_, cursor_); }

  const Grid& grid() const { return grid_; }
  const CursorState& cursor() const { return cursor_; }
  // The 80 characters of a row as bytes (for tests and diagnostics).
  std::string row_text(int row) const;

 private:
  void advance_line();
  void put_char(uint8_t ch);

  ConsoleBackend& backend_;
  Grid grid_{};
  CursorState cursor_{};
  int fg_ = kLightGrey;
  int bg_ = kBlack;
};

}  // namespace quillary
