// The console backend for a real terminal (curses, wide-character build). It shows the
// 80 x 25 grid in the top left corner of the terminal, sending only the cells that
// changed, and reads keys as PC key texts.
//
// Only one TerminalBackend may exist at a time. From its construction until its
// destruction the terminal is in full-screen mode; every way out of the program puts it
// back: the destructor, exit() (an atexit hook), and the fatal signals (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), whose handler restores the
// terminal with async-signal-safe calls only and then re-raises the signal. Giving the
// terminal back includes its own cursor style, where the description can set styles.
// SIGTSTP gives it back the same way and stops; once continued, the backend takes the
// terminal again and draws the whole grid at its next present or key read.
#pragma once

#include <deque>
#include <string>

#include "platform/console_backend.h"
#include "platform/cursor_style.h"
#include "platform/key_decoder.h"

namespace quillary {

class TerminalBackend : public ConsoleBackend {
 public:
  // Takes over the terminal on standard input and output. Throws std::runtime_error when
  // there is no usable terminal.
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Grid& grid, const CursorState& cursor) override;
  // While the terminal is smaller than 80 x 25 it shows a request to enlarge it and
  // discards keys; once it is large enough again the grid is redrawn.
  std::string read_key(int timeout_ms) override;
  bool key_waiting() override;
  void beep() override;
  // The terminal has only the bell: a tone of at least half a tick rings it, a shorter
  // click is silent.
  void sound(int hz, double ticks) override;

  // Gives the terminal back (idempotent; the destructor calls it).
  void restore();

 private:
  enum class Colours { kNone, kEight, kSixteen };

  // One read with the given timeout: the decoded key (possibly "") and whether the
  // library delivered anything at all before the timeout.
  std::string fetch(int timeout_ms, bool* got_input);
  std::string finish_escape();
  void register_keys();
  void handle_resize();
  void show_enlarge_request();
  // Makes the next present draw every cell, cursor and style again.
  void forget_shown();
  void redraw_all();
  void draw_cell(int row, int column, Cell cell);
  void place_cursor(const CursorState& cursor);
  // The Ss capability with the style parameter filled in.
  std::string style_bytes(int style) const;
  static void send_control(const std::string& bytes);

  KeyDecoder decoder_;
  std::deque<std::string> pending_;
  Grid grid_{};  // the latest grid handed to present()
  CursorState cursor_{};
  Grid shown_{};  // what the terminal shows now (valid when shown_valid_)
  bool shown_valid_ = false;
  int shown_cursor_mode_ = -1;           // last curs_set() argument
  int shown_cursor_style_ = kStyleNone;  // last Ss parameter sent
  std::string style_capability_;         // Ss of the description, empty when it has none
  std::string style_reset_;              // Ss for the terminal's own style
  bool too_small_ = false;
  bool utf8_ = false;
  Colours colours_ = Colours::kNone;
  bool active_ = false;
};

}  // namespace quillary
