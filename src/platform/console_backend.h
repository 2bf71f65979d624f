// The narrow interface between the console grid and whatever shows it and reads keys.
// Only the terminal backend (terminal.cc) knows curses; tests use the headless backend.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillary {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  uint8_t ch = ' ';     // code page 437 character
  uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

using Grid = std::array<std::array<Cell, kColumns>, kRows>;

struct CursorState {
  int row = 1;  // 1-based
  int column = 1;
  bool visible = true;
  int shape_start = 6;  // scan lines of the cursor block
  int shape_stop = 7;
  bool operator==(const CursorState&) const = default;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows the grid and cursor. Called before every key wait, and while the program
  // works without reading keys (console.h says when); a backend sends only what changed
  // since the last call.
  virtual void present(const Grid& grid, const CursorState& cursor) = 0;
  // Waits up to timeout_ms for a key; returns its PC key text, or "" when none came.
  // A backend must block (no spinning) while it waits.
  virtual std::string read_key(int timeout_ms) = 0;
  // True when a key is already waiting (type-ahead), without consuming it.
  virtual bool key_waiting() = 0;
  virtual void beep() = 0;
  // A tone of hz hertz for ticks clock ticks (1/18.2 s each).
  virtual void sound(int hz, double ticks) = 0;
};

}  // namespace quillary
