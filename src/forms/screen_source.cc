// Building screen-image bytes from a text drawing and a colour map.
#include "forms/screen_source.h"

#include <array>
#include <utility>

namespace quillary {

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// Code page 437 bytes 176-223 and a few others with their Unicode code points.
constexpr std::array<std::pair<char32_t, uint8_t>, 53> kGraphics{{
    {0x2591, 176}, {0x2592, 177}, {0x2593, 178}, {0x2502, 179}, {0x2524, 180}, {0x2561, 181},
    {0x2562, 182}, {0x2556, 183}, {0x2555, 184}, {0x2563, 185}, {0x2551, 186}, {0x2557, 187},
    {0x255D, 188}, {0x255C, 189}, {0x255B, 190}, {0x2510, 191}, {0x2514, 192}, {0x2534, 193},
    {0x252C, 194}, {0x251C, 195}, {0x2500, 196}, {0x253C, 197}, {0x255E, 198}, {0x255F, 199},
    {0x255A, 200}, {0x2554, 201}, {0x2569, 202}, {0x2566, 203}, {0x2560, 204}, {0x2550, 205},
    {0x256C, 206}, {0x2567, 207}, {0x2568, 208}, {0x2564, 209}, {0x2565, 210}, {0x2559, 211},
    {0x2558, 212}, {0x2552, 213}, {0x2553, 214}, {0x256B, 215}, {0x256A, 216}, {0x2518, 217},
    {0x250C, 218}, {0x2588, 219}, {0x2584, 220}, {0x258C, 221}, {0x2590, 222}, {0x2580, 223},
    {0x00B7, 250}, {0x25A0, 254}, {0x25BA, 16},  {0x25C4, 17},  {0x2219, 249},
}};

// Splits text into lines (LF, optional CR before it); a final line end adds no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into text, which must outlive them. A blank line in the middle stays as an
  // empty view, so later lines keep their row numbers.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Decodes one UTF-8 character at i; returns false on a malformed sequence.
bool next_code_point(std::string_view s, size_t& i, char32_t* cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  int extra = 0;
  char32_t value = 0;
  if (b0 < 0x80) {
    value = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    value = b0 & 0x07;
  } else {
    // A continuation byte (80h-BFh) cannot start a character, nor can F8h and above.
    return false;
  }
  // Checks the last byte of the sequence before any continuation byte is read, so a sequence cut
  // off by the line end fails here.
  if (i + static_cast<size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const uint8_t b = byte(i + static_cast<size_t>(k));
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  i += static_cast<size_t>(extra) + 1;
  *cp = value;
  return true;
}

// Printable ASCII keeps its value and the rest is looked up in kGraphics. Control characters such
// as a tab are in neither, so they are refused.
bool to_cp437(char32_t cp, uint8_t* out) {
  if (cp >= 32 && cp <= 126) {
    *out = static_cast<uint8_t>(cp);
    return true;
  }
  for (const auto& [unicode, code] : kGraphics) {
    if (unicode == cp) {
      *out = code;
      return true;
    }
  }
  return false;
}

// Takes zero-based positions and prints them counted from 1.
std::string where(const char* what, size_t line, size_t column) {
  return std::string(what) + " line " + std::to_string(line + 1) + " column " +
         std::to_string(column + 1);
}

}  // namespace

// Every cell starts as a blank with attribute 07h, so short lines and missing rows need no
// padding. The drawing then sets the even bytes and the colour map the odd ones. On failure, cells
// may hold a partly built screen.
bool build_screen_cells(std::string_view drawing, std::string_view colours,
                        std::vector<uint8_t>* cells, std::string* error) {
  cells->assign(kRows * kColumns * 2, 0);
  for (size_t i = 0; i < cells->size(); i += 2) {
    (*cells)[i] = ' ';
    (*cells)[i + 1] = 0x07;
  }
  const auto picture = split_lines(drawing);
  const auto map = split_lines(colours);
  if (picture.size() > kRows) {
    *error = "drawing: more than 25 lines";
    return false;
  }
  if (map.size() > kRows) {
    *error = "colour map: more than 25 lines";
    return false;
  }
  for (size_t r = 0; r < picture.size(); ++r) {
    // i counts bytes while column counts characters: a box-drawing character takes three bytes but
    // fills one cell.
    size_t i = 0;
    size_t column = 0;
    while (i < picture[r].size()) {
      // Tested before decoding, so 80 characters pass and the 81st is reported at column 81.
      if (column >= kColumns) {
        *error = where("drawing: more than 80 characters on", r, column);
        return false;
      }
      char32_t cp = 0;
      uint8_t code = 0;
      if (!next_code_point(picture[r], i, &cp)) {
        *error = where("drawing: malformed UTF-8 at", r, column);
        return false;
      }
      if (!to_cp437(cp, &code)) {
        *error = where("drawing: no code page 437 form for the character at", r, column);
        return false;
      }
      (*cells)[(r * kColumns + column) * 2] = code;
      ++column;
    }
  }
  for (size_t r = 0; r < map.size(); ++r) {
    // Bytes can be counted here because every accepted map character is a single byte.
    if (map[r].size() > kColumns) {
      *error = where("colour map: more than 80 characters on", r, kColumns);
      return false;
    }
    for (size_t column = 0; column < map[r].size(); ++column) {
      const char c = map[r][column];
      // Stays within 0-15, so the stored attribute has zero background bits, which is black. 'C'
      // gives 12.
      int fg = 0;
      if (c == ' ') {
        fg = 7;
      } else if (c >= '0' && c <= '9') {
        fg = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        fg = c - 'A' + 10;
      } else if (c >= 'a' && c <= 'f') {
        fg = c - 'a' + 10;
      } else {
        *error = where("colour map: not a colour digit at", r, column);
        return false;
      }
      (*cells)[(r * kColumns + column) * 2 + 1] = static_cast<uint8_t>(fg);
    }
  }
  return true;
}

// N is a 16-bit field, so at most FFFFh cell bytes are written. A full screen of 4000 bytes makes
// a 4008-byte file with N stored as A0h, 0Fh, the order apply_screen_image reads back.
std::vector<uint8_t> screen_image_file(std::span<const uint8_t> cells) {
  const size_t n = cells.size() > 0xFFFF ? 0xFFFF : cells.size();
  std::vector<uint8_t> file(7 + n + 1);
  file[0] = 0xFD;  // marker
  file[1] = 0x00;  // segment B800h
  file[2] = 0xB8;
  file[3] = 0x00;  // offset 0
  file[4] = 0x00;
  file[5] = static_cast<uint8_t>(n & 0xFF);  // N
  file[6] = static_cast<uint8_t>(n >> 8);
  for (size_t i = 0; i < n; ++i) file[7 + i] = cells[i];
  file[7 + n] = 0x1A;
  return file;
}

}  // namespace quillary
