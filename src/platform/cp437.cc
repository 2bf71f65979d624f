/*
 * Turns code page 437 codes into output for a terminal and typed Unicode characters back into
 * codes. The header's kToUnicode table drives the reverse lookup, while the switch and the two
 * look-alike strings serve terminals without UTF-8. There acs_symbol comes first, and its kNone
 * means that ascii_fallback supplies the character. Nothing here keeps state, so calls may come in
 * any order.
 */
#include "platform/cp437.h"

#include <string_view>

namespace quillary::cp437 {

namespace {

// ASCII look-alikes, 16 a row like the chart; rows 0x20 to 0x70 are ASCII itself.
constexpr std::string_view kAsciiLow =
    " oo****.#o#mfdd*"   // 0x00
    "><|!PS-|^v><L-^v";  // 0x10
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--%%!<>"   // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFTOd8fen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0
// The strings are indexed directly by code, so a missing character would shift every later
// look-alike and let the last codes read past the end.
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes carry 16 bits, so c must not exceed 0xFFFF. U+2502 (│) becomes E2 94 82.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int from_unicode(char32_t ch) {
  // ASCII maps to itself without a search. 0x7F is left out because code 127 shows ⌂, so U+007F
  // ends as -1.
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  for (int code = 0; code < 256; ++code) {
    // The table is one-to-one, so the first match is the only one; U+00A0 gives 255.
    if (kToUnicode[code] == ch) return code;
  }
  return -1;
}

Acs acs_symbol(uint8_t code) {
  switch (code) {
    case 179:  // │
    case 186:  // ║
      return Acs::kVLine;
    case 196:  // ─
    case 205:  // ═
      return Acs::kHLine;
    case 218:  // ┌
    case 201:  // ╔
    case 213:  // ╒
    case 214:  // ╓
      return Acs::kUpperLeft;
    case 191:  // ┐
    case 187:  // ╗
    case 183:  // ╖
    case 184:  // ╕
      return Acs::kUpperRight;
    case 192:  // └
    case 200:  // ╚
    case 211:  // ╙
    case 212:  // ╘
      return Acs::kLowerLeft;
    case 217:  // ┘
    case 188:  // ╝
    case 189:  // ╜
    case 190:  // ╛
      return Acs::kLowerRight;
    case 195:  // ├
    case 204:  // ╠
    case 198:  // ╞
    case 199:  // ╟
      return Acs::kTeeRight;
    case 180:  // ┤
    case 185:  // ╣
    case 181:  // ╡
    case 182:  // ╢
      return Acs::kTeeLeft;
    case 194:  // ┬
    case 203:  // ╦
    case 209:  // ╤
    case 210:  // ╥
      return Acs::kTeeDown;
    case 193:  // ┴
    case 202:  // ╩
    case 207:  // ╧
    case 208:  // ╨
      return Acs::kTeeUp;
    case 197:  // ┼
    case 206:  // ╬
    case 215:  // ╫
    case 216:  // ╪
      return Acs::kPlus;
    case 176:  // ░
    case 177:  // ▒
    case 178:  // ▓
      return Acs::kCheckerBoard;
    // The half blocks 220 to 223 share the symbol of the full block, so which half was filled is
    // lost.
    case 219:  // █
    case 220:  // ▄
    case 221:  // ▌
    case 222:  // ▐
    case 223:  // ▀
    case 254:  // ■
      return Acs::kBlock;
    case 7:    // •
    case 249:  // ∙
    case 250:  // ·
      return Acs::kBullet;
    case 248:  // °
      return Acs::kDegree;
    case 241:  // ±
      return Acs::kPlusMinus;
    case 242:  // ≥
      return Acs::kGreaterEqual;
    case 243:  // ≤
      return Acs::kLessEqual;
    case 227:  // π
      return Acs::kPi;
    case 156:  // £
      return Acs::kSterling;
    case 24:  // ↑
    case 30:  // ▲
      return Acs::kArrowUp;
    case 25:  // ↓
    case 31:  // ▼
      return Acs::kArrowDown;
    case 27:  // ←
    case 17:  // ◄
      return Acs::kArrowLeft;
    case 26:  // →
    case 16:  // ►
      return Acs::kArrowRight;
    case 4:  // ♦
      return Acs::kDiamond;
    default:
      return Acs::kNone;
  }
}

char ascii_fallback(uint8_t code) {
  if (code < 0x20) return kAsciiLow[code];
  if (code < 0x7F) return static_cast<char>(code);
  // 0x7F lies between the two strings and needs its own answer; from 0x80 the index starts again
  // at 0, so 0x82 (é) reads entry 2, 'e'.
  if (code == 0x7F) return '^';
  return kAsciiHigh[code - 0x80];
}

}  // namespace quillary::cp437
