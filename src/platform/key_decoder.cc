/*
 * Three routes lead to PC key text here, one for each form in which the terminal layer can deliver
 * a key. Function-key codes go through from_key_code(), which consults the run-time bindings and
 * then a fixed switch; typed characters go through from_char(); raw escape bytes are first
 * measured by sequence_state() and, once complete, looked up by from_sequence(). The capability
 * and sequence tables are also handed out as spans, so that the backend can register their entries
 * before the first key is read. Only the bindings are state; the character and sequence routes are
 * static and depend on their argument alone.
 */
#include "platform/key_decoder.h"

#include <array>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace quillary {

namespace {

// PC scan codes of the extended keys.
namespace scan {
constexpr unsigned char kShiftTab = 15;
// F1 to F10 are consecutive, 59 to 68, and the sequence table relies on it: kF1 + 9 is F10.
constexpr unsigned char kF1 = 59;
constexpr unsigned char kHome = 71;
constexpr unsigned char kUp = 72;
constexpr unsigned char kPgUp = 73;
constexpr unsigned char kLeft = 75;
constexpr unsigned char kRight = 77;
constexpr unsigned char kEnd = 79;
constexpr unsigned char kDown = 80;
constexpr unsigned char kPgDn = 81;
constexpr unsigned char kIns = 82;
constexpr unsigned char kDel = 83;
constexpr unsigned char kCtrlLeft = 115;
constexpr unsigned char kCtrlRight = 116;
constexpr unsigned char kCtrlEnd = 117;
constexpr unsigned char kCtrlPgDn = 118;
constexpr unsigned char kCtrlHome = 119;
// Above 127, so it fits an unsigned char but not a signed one.
constexpr unsigned char kCtrlPgUp = 132;
}  // namespace scan

constexpr std::array<KeyCapability, 6> kCtrlCapabilities = {{
    {"kHOM5", scan::kCtrlHome},
    {"kEND5", scan::kCtrlEnd},
    {"kLFT5", scan::kCtrlLeft},
    {"kRIT5", scan::kCtrlRight},
    {"kPRV5", scan::kCtrlPgUp},
    {"kNXT5", scan::kCtrlPgDn},
}};

// An entry must also count as kComplete in sequence_state(), because finish_escape() drops other
// input before it gets to from_sequence(). Each entry's bytes view a string literal, so they stay
// valid for the whole run.
constexpr KeySequence kSequences[] = {
    // Ctrl-modified keys: xterm and tmux (CSI 1;5 x), older xterm (SS3 5 x), rxvt.
    {"\x1b[1;5H", scan::kCtrlHome},
    {"\x1bO5H", scan::kCtrlHome},
    {"\x1b[7^", scan::kCtrlHome},
    {"\x1b[1;5F", scan::kCtrlEnd},
    {"\x1bO5F", scan::kCtrlEnd},
    {"\x1b[8^", scan::kCtrlEnd},
    {"\x1b[1;5D", scan::kCtrlLeft},
    {"\x1bO5D", scan::kCtrlLeft},
    {"\x1bOd", scan::kCtrlLeft},
    {"\x1b[1;5C", scan::kCtrlRight},
    {"\x1bO5C", scan::kCtrlRight},
    {"\x1bOc", scan::kCtrlRight},
    {"\x1b[5;5~", scan::kCtrlPgUp},
    {"\x1b[5^", scan::kCtrlPgUp},
    {"\x1b[6;5~", scan::kCtrlPgDn},
    {"\x1b[6^", scan::kCtrlPgDn},
    // Cursor keys in normal and application mode.
    {"\x1b[A", scan::kUp},
    {"\x1bOA", scan::kUp},
    {"\x1b[B", scan::kDown},
    {"\x1bOB", scan::kDown},
    {"\x1b[C", scan::kRight},
    {"\x1bOC", scan::kRight},
    {"\x1b[D", scan::kLeft},
    {"\x1bOD", scan::kLeft},
    // The editing keypad: xterm, VT220 style (tmux, screen, the Linux console), rxvt.
    {"\x1b[H", scan::kHome},
    {"\x1bOH", scan::kHome},
    {"\x1b[1~", scan::kHome},
    {"\x1b[7~", scan::kHome},
    {"\x1b[F", scan::kEnd},
    {"\x1bOF", scan::kEnd},
    {"\x1b[4~", scan::kEnd},
    {"\x1b[8~", scan::kEnd},
    {"\x1b[2~", scan::kIns},
    {"\x1b[3~", scan::kDel},
    {"\x1b[5~", scan::kPgUp},
    {"\x1b[6~", scan::kPgDn},
    {"\x1b[Z", scan::kShiftTab},
    // F1 to F10: xterm, VT220, the Linux console (F1-F5).
    {"\x1bOP", scan::kF1},
    {"\x1bOQ", scan::kF1 + 1},
    {"\x1bOR", scan::kF1 + 2},
    {"\x1bOS", scan::kF1 + 3},
    {"\x1b[11~", scan::kF1},
    {"\x1b[12~", scan::kF1 + 1},
    {"\x1b[13~", scan::kF1 + 2},
    {"\x1b[14~", scan::kF1 + 3},
    {"\x1b[[A", scan::kF1},
    {"\x1b[[B", scan::kF1 + 1},
    {"\x1b[[C", scan::kF1 + 2},
    {"\x1b[[D", scan::kF1 + 3},
    {"\x1b[[E", scan::kF1 + 4},
    {"\x1b[15~", scan::kF1 + 4},
    {"\x1b[17~", scan::kF1 + 5},
    {"\x1b[18~", scan::kF1 + 6},
    {"\x1b[19~", scan::kF1 + 7},
    {"\x1b[20~", scan::kF1 + 8},
    {"\x1b[21~", scan::kF1 + 9},
};

// Scan code of a fixed function-key code, 0 for none.
unsigned char fixed_scan(int code) {
  namespace k = curses_key;
  // F1 is code 265 and gives 58 + 265 - 264 = 59; F10 gives 68. F11 and up fall through to the
  // switch and end as 0.
  if (code > k::kF0 && code <= k::kF0 + 10) return static_cast<unsigned char>(58 + code - k::kF0);
  switch (code) {
    case k::kUp:
      return scan::kUp;
    case k::kDown:
      return scan::kDown;
    case k::kLeft:
    // Shifted cursor and editing keys give the same scan code as the plain key, so the Shift is
    // lost here; only back-tab has a code of its own.
    case k::kShiftLeft:
      return scan::kLeft;
    case k::kRight:
    case k::kShiftRight:
      return scan::kRight;
    case k::kHome:
    case k::kShiftHome:
    case k::kFind:
    case k::kKeypadUpperLeft:
      return scan::kHome;
    case k::kEndKey:
    case k::kShiftEnd:
    case k::kSelect:
    case k::kKeypadLowerLeft:
      return scan::kEnd;
    case k::kPreviousPage:
    case k::kPrevious:
    case k::kShiftPrevious:
    case k::kKeypadUpperRight:
      return scan::kPgUp;
    case k::kNextPage:
    case k::kNext:
    case k::kShiftNext:
    case k::kKeypadLowerRight:
      return scan::kPgDn;
    case k::kInsertChar:
    case k::kShiftInsertChar:
      return scan::kIns;
    case k::kDeleteChar:
    case k::kShiftDeleteChar:
      return scan::kDel;
    case k::kBackTab:
      return scan::kShiftTab;
    default:
      return 0;
  }
}

}  // namespace

std::span<const KeyCapability> ctrl_key_capabilities() {
  return kCtrlCapabilities;
}

std::span<const KeySequence> known_sequences() {
  return kSequences;
}

std::string KeyDecoder::from_key_code(int code) const {
  // Enter and Backspace are one-character texts, so they are answered before the steps that build
  // extended keys.
  if (code == curses_key::kEnter) return keys::kEnter;
  if (code == curses_key::kBackspace) return keys::kBackspace;
  // Undoes private_key_code(): 0x4000 + 71 comes back as scan code 71, Home. Offset 0 is excluded,
  // since no key has scan code 0.
  if (code > kPrivateKeyBase && code < kPrivateKeyBase + 256) {
    return keys::extended(static_cast<unsigned char>(code - kPrivateKeyBase));
  }
  // A binding wins over the fixed switch for the same code.
  if (const auto it = bound_.find(code); it != bound_.end()) return keys::extended(it->second);
  if (const unsigned char s = fixed_scan(code); s != 0) return keys::extended(s);
  // register_keys() relies on this empty text to find codes that still need a binding.
  return "";
}

std::string KeyDecoder::from_char(char32_t ch) {
  if (ch == '\r' || ch == '\n') return keys::kEnter;
  if (ch == 0x7F || ch == '\b') return keys::kBackspace;
  if (ch == 0) return "";
  // Tab, Esc and the remaining control characters pass through here unchanged.
  if (ch < 0x7F) return std::string(1, static_cast<char>(ch));
  const int code = cp437::from_unicode(ch);
  // Only codes 128 and up: the PC symbols 1-31 are not typed.
  if (code < 0x80) return "";
  // For example, U+00E9 (e with acute) becomes the single byte 130, which reads as negative where
  // char is signed.
  return std::string(1, static_cast<char>(code));
}

std::string KeyDecoder::from_sequence(std::string_view bytes) {
  for (const KeySequence& s : kSequences) {
    // The whole text must match; a prefix or a longer sequence does not.
    if (s.bytes == bytes) return keys::extended(s.scan);
  }
  return "";
}

KeyDecoder::Sequence KeyDecoder::sequence_state(std::string_view bytes) {
  // Empty input is invalid rather than incomplete, so a caller has to start with the ESC already
  // in place.
  if (bytes.empty() || bytes[0] != '\x1b') return Sequence::kInvalid;
  if (bytes.size() == 1) return Sequence::kIncomplete;
  if (bytes[1] != '[' && bytes[1] != 'O') return Sequence::kInvalid;
  const std::string_view body = bytes.substr(2);
  if (body.empty()) return Sequence::kIncomplete;
  // The second [ (0x5B) lies in the final-byte range, so without this branch ESC [ [ would count
  // as complete and the letter after it would arrive as a typed key.
  if (bytes[1] == '[' && body.front() == '[') {  // ESC [ [ letter
    if (body.size() == 1) return Sequence::kIncomplete;
    return body.size() == 2 ? Sequence::kComplete : Sequence::kInvalid;
  }
  // In ESC [ 1 ; 5 H the bytes 1 ; 5 are parameters and H (0x48) is final and last, so the result
  // is kComplete. Without the H the loop runs out and the result is kIncomplete; a byte after the
  // H makes it kInvalid.
  for (size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c >= 0x40 && c <= 0x7E)
      return i + 1 == body.size() ? Sequence::kComplete : Sequence::kInvalid;
    // Control bytes, 0x7F and bytes from 0x80 up end the sequence as invalid.
    if (c < 0x20 || c > 0x3F) return Sequence::kInvalid;
  }
  return Sequence::kIncomplete;
}

}  // namespace quillary
