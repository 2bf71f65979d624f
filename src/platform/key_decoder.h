// Turns what the terminal library delivers for a key press (a character, a function-key
// code, or an escape sequence it did not recognise) into the PC key text the program
// expects: one character, or character 0 followed by the PC scan code.
//
// The decoder knows no terminal library: the function-key codes it understands are
// listed below with their standard values, and terminal.cc checks each against the
// library header at compile time.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace quillary {

// Function-key codes of the X/Open curses interface.
namespace curses_key {
inline constexpr int kDown = 0402;
inline constexpr int kUp = 0403;
inline constexpr int kLeft = 0404;
inline constexpr int kRight = 0405;
inline constexpr int kHome = 0406;
inline constexpr int kBackspace = 0407;
inline constexpr int kF0 = 0410;  // F1 is kF0 + 1
inline constexpr int kDeleteChar = 0512;
inline constexpr int kInsertChar = 0513;
inline constexpr int kNextPage = 0522;
inline constexpr int kPreviousPage = 0523;
inline constexpr int kEnter = 0527;
inline constexpr int kKeypadUpperLeft = 0534;   // keypad 7 (Home)
inline constexpr int kKeypadUpperRight = 0535;  // keypad 9 (PgUp)
inline constexpr int kKeypadLowerLeft = 0537;   // keypad 1 (End)
inline constexpr int kKeypadLowerRight = 0540;  // keypad 3 (PgDn)
inline constexpr int kBackTab = 0541;
inline constexpr int kEndKey = 0550;
inline constexpr int kFind = 0552;  // the VT220 key where Home sits
inline constexpr int kNext = 0557;
inline constexpr int kPrevious = 0562;
inline constexpr int kShiftDeleteChar = 0577;
inline constexpr int kSelect = 0601;  // the VT220 key where End sits
inline constexpr int kShiftEnd = 0602;
inline constexpr int kShiftHome = 0607;
inline constexpr int kShiftInsertChar = 0610;
inline constexpr int kShiftLeft = 0611;
inline constexpr int kShiftNext = 0614;
inline constexpr int kShiftPrevious = 0616;
inline constexpr int kShiftRight = 0622;
inline constexpr int kResize = 0632;
inline constexpr int kMax = 0777;
}  // namespace curses_key

// Key codes the backend registers for sequences the terminal description lacks: the
// code of an extended PC key is kPrivateKeyBase plus its scan code. They lie far above
// the codes the library hands out to extended capabilities (which start at kMax + 1).
inline constexpr int kPrivateKeyBase = 0x4000;
constexpr int private_key_code(unsigned char scan) {
  return kPrivateKeyBase + scan;
}

// A terminal-description capability naming a key that the library has no fixed code
// for (the Ctrl-modified cursor keys).
struct KeyCapability {
  const char* name;  // terminfo name, e.g. "kHOM5"
  unsigned char scan;
};

// An escape sequence that terminals commonly send for a PC key.
struct KeySequence {
  std::string_view bytes;
  unsigned char scan;
};

// kHOM5, kEND5, kLFT5, kRIT5, kPRV5, kNXT5.
std::span<const KeyCapability> ctrl_key_capabilities();
// The sequences of xterm and its relatives (tmux, rxvt, the Linux console) for the
// extended keys; the backend registers each one the terminal description does not know.
std::span<const KeySequence> known_sequences();

class KeyDecoder {
 public:
  // Binds a code the library assigned at run time (an extended capability such as
  // kHOM5) to a scan code.
  void bind(int code, unsigned char scan) { bound_[code] = scan; }

  // The PC key text of a function-key code; "" for a key the program has no use for.
  std::string from_key_code(int code) const;

  // The PC key text of a typed character: Enter (CR or LF) is 13, Backspace (8 or 127)
  // is 8, other control characters and ASCII stand for themselves, and a character
  // beyond ASCII is its code page 437 code. "" when there is none (and for NUL, which
  // would read as the start of an extended key).
  static std::string from_char(char32_t ch);

  // The PC key text of a whole escape sequence (starting with ESC); "" when it is not
  // one of known_sequences().
  static std::string from_sequence(std::string_view bytes);

  // Where `bytes` (read so far after a lone ESC came back) stands as a control
  // sequence: ESC [ or ESC O, parameter and intermediate bytes (0x20-0x3F), then one
  // final byte (0x40-0x7E). The Linux console's ESC [ [ letter counts as one sequence.
  // Anything else is kInvalid.
  enum class Sequence { kIncomplete, kComplete, kInvalid };
  static Sequence sequence_state(std::string_view bytes);

 private:
  std::map<int, unsigned char> bound_;
};

}  // namespace quillary
