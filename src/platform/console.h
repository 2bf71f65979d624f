// The 80 x 25 console: an in-memory grid of code page 437 characters and PC attribute
// bytes, plus the cursor, is the truth; every screen operation of the program works on
// it. A ConsoleBackend shows the grid (terminal) or records it (tests) and supplies keys.
//
// When the grid is shown (present()): before every key read, which is all an
// interactive screen needs; and while the program works without reading keys (a
// printed run), before every wait on something else (before_wait(), which the printer
// and the pager call before they may block) and, between such waits, at the first
// change of the grid once kRefreshMs have passed since the last present or key. Each
// change of the grid looks at a coarse monotonic clock (no system call); a present that
// is not before a key read happens only when the grid or the cursor differs from what
// the last one showed. So a counter on a busy run's screen is at most kRefreshMs old
// on the terminal, which gets it at most every kRefreshMs and before each printer block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console_backend.h"
#include "platform/wait_hook.h"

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

class Console : public WaitHook {
 public:
  // The grid is shown again at most this often while the program works.
  static constexpr int64_t kRefreshMs = 100;

  // ticks spaces out the presents of a busy run.
  explicit Console(ConsoleBackend& backend, const MonotonicClock& ticks = coarse_monotonic_clock())
      : backend_(backend), ticks_(ticks), quiet_since_ms_(ticks.milliseconds()) {}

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

  // Pushes the grid and the cursor to the backend (done before every key read).
  void present();
  // Presents when the grid or the cursor is not what the last present showed.
  void before_wait() override;

  const Grid& grid() const { return grid_; }
  const CursorState& cursor() const { return cursor_; }
  // The 80 characters of a row as bytes (for tests and diagnostics).
  std::string row_text(int row) const;

 private:
  void advance_line();
  void put_char(uint8_t ch);
  // After every change of the cells: presents a changed screen once kRefreshMs have
  // passed without a present or a key.
  void cells_changed();

  ConsoleBackend& backend_;
  const MonotonicClock& ticks_;
  Grid grid_{};
  CursorState cursor_{};
  Grid presented_grid_{};  // what the last present showed
  CursorState presented_cursor_{};
  int64_t quiet_since_ms_;  // the last present, or the last key that came
  int fg_ = kLightGrey;
  int bg_ = kBlack;
};

}  // namespace quillary
