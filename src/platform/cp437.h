// Code page 437, the PC character set the console grid holds, and how it is shown on a
// terminal: the Unicode character of every code (for a UTF-8 terminal), and for a
// terminal without UTF-8 the line-drawing symbol of the alternate character set or a
// plain ASCII look-alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillary::cp437 {

// The chart, 16 codes a row. Codes 1-31 and 127 are the PC's graphic symbols (the
// display shows them, it does not act on them); code 0 is kept as U+0000 so that the
// table is one-to-one, and is shown as a blank; code 255 is the no-break space.
// clang-format off
inline constexpr char32_t kChart[] =
    U"\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼"  // 0x00
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"  // 0x10
    U" !\"#$%&'()*+,-./"  // 0x20
    U"0123456789:;<=>?"  // 0x30
    U"@ABCDEFGHIJKLMNO"  // 0x40
    U"PQRSTUVWXYZ[\\]^_"  // 0x50
    U"`abcdefghijklmno"  // 0x60
    U"pqrstuvwxyz{|}~⌂"  // 0x70
    U"ÇüéâäàåçêëèïîìÄÅ"  // 0x80
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"  // 0x90
    U"áíóúñÑªº¿⌐¬½¼¡«»"  // 0xA0
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"  // 0xB0
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"  // 0xC0
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"  // 0xD0
    U"αßΓπΣσµτΦΘΩδ∞φε∩"  // 0xE0
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // 0xF0
// clang-format on
static_assert(std::size(kChart) == 256 + 1);  // and the terminating zero

// The Unicode character of each code.
inline constexpr std::array<char32_t, 256> kToUnicode = [] {
  std::array<char32_t, 256> table{};
  for (size_t code = 0; code < table.size(); ++code) table[code] = kChart[code];
  return table;
}();

// The character shown for a code on a UTF-8 terminal (code 0 is a blank).
constexpr char32_t to_unicode(uint8_t code) {
  return code == 0 ? U' ' : kToUnicode[code];
}

// Appends the UTF-8 bytes of a character of the Basic Multilingual Plane (every
// character of the chart is one).
void append_utf8(std::string& out, char32_t c);

// True for the codes beyond ASCII that are typed as characters: 128 to 254, the
// accented letters, currency signs, lines and symbols (255 is the no-break space).
constexpr bool is_extended_character(uint8_t code) {
  return code >= 128 && code <= 254;
}

// The code whose character is ch, or -1 when code page 437 has no such character.
// Used for typed characters beyond ASCII.
int from_unicode(char32_t ch);

// Symbols of the terminal's alternate character set that stand in for code page 437
// graphics when the terminal cannot show Unicode. Double lines become single lines.
enum class Acs : uint8_t {
  kNone,
  kHLine,
  kVLine,
  kUpperLeft,
  kUpperRight,
  kLowerLeft,
  kLowerRight,
  kTeeRight,  // the stem points right: ├
  kTeeLeft,   // ┤
  kTeeDown,   // ┬
  kTeeUp,     // ┴
  kPlus,
  kCheckerBoard,
  kBlock,
  kBullet,
  kDegree,
  kPlusMinus,
  kGreaterEqual,
  kLessEqual,
  kPi,
  kSterling,
  kArrowUp,
  kArrowDown,
  kArrowLeft,
  kArrowRight,
  kDiamond,
};

// The alternate-character-set symbol for a code, or Acs::kNone when the ASCII
// look-alike serves.
Acs acs_symbol(uint8_t code);

// A printable ASCII character (32-126) that resembles the code: the code itself for
// ASCII, the base letter for accented letters, a blank for codes 0 and 255.
char ascii_fallback(uint8_t code);

}  // namespace quillary::cp437
