/*
 * Turns a stream of printer bytes into fixed grids of characters, handed to the caller one page at
 * a time. Control bytes move a print position; other bytes are converted from code page 437
 * through Unicode to WinAnsiEncoding and placed at that position plus the offsets. The position
 * itself is never shifted, so offsets do not change where pages break.
 */
#include "page_layout.h"

#include "platform/cp437.h"

namespace quillary::pdf {

namespace {

// The characters of WinAnsiEncoding's codes 0x80 to 0x9F (0 where the code is unused).
constexpr char32_t kWinAnsi80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr char kHorizontal = '-';
constexpr char kVertical = '|';
constexpr char kCrossing = '+';
constexpr char kNoSuchCharacter = '?';

char win_ansi_of_unicode(char32_t c) {
  if (c == 0x00A0) return ' ';
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  if (c >= 0xA1 && c <= 0xFF) return static_cast<char>(c);
  // The index gives the code: U+2022 stands at index 21, so it becomes 0x80 + 21 = 0x95.
  for (int i = 0; i < 32; ++i) {
    if (kWinAnsi80[i] == c) return static_cast<char>(0x80 + i);
  }
  if (c >= 0x2500 && c <= 0x257F) {
    if (c == 0x2500 || c == 0x2550) return kHorizontal;  // ─ ═
    if (c == 0x2502 || c == 0x2551) return kVertical;    // │ ║
    return kCrossing;
  }
  return kNoSuchCharacter;
}

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;

Page blank_page() {
  Page page;
  // Every line needs its full width from the start, since characters are stored by index.
  page.fill(std::string(kColumnsPerLine, ' '));
  return page;
}

}  // namespace

char win_ansi_of(uint8_t code) {
  return win_ansi_of_unicode(cp437::to_unicode(code));
}

bool lay_out_pages(std::string_view printed, int column_offset, int line_offset,
                   const std::function<bool(const Page&)>& page) {
  Page current = blank_page();
  // Lines do not wrap: the column keeps counting past the right edge until a carriage return or an
  // effective form feed, hence the wide type.
  long long column = 0;
  int line = 0;
  bool on_page = false;  // something went onto the current page
  // Leaves the column alone, because a line feed that fills the page must keep it; the form feed
  // branch resets it itself.
  const auto end_page = [&] {
    const bool go_on = page(current);
    current = blank_page();
    line = 0;
    on_page = false;
    return go_on;
  };
  for (const char byte : printed) {
    const auto code = static_cast<uint8_t>(byte);
    if (code == kCarriageReturn) {
      column = 0;
    } else if (code == kLineFeed) {
      on_page = true;
      // The 66th line feed ends the page at once. A form feed right after it finds on_page false
      // and adds no blank page.
      if (++line == kLinesPerPage && !end_page()) return false;
    } else if (code == kFormFeed) {
      if (on_page) {
        column = 0;
        if (!end_page()) return false;
      }
    } else {
      on_page = true;
      // With a column offset of -5, column 3 gives -2 and is dropped, while column 5 lands at 0.
      const long long x = column + column_offset;
      const int y = line + line_offset;
      const char shown = win_ansi_of(code);
      if (shown != ' ' && x >= 0 && x < kColumnsPerLine && y >= 0 && y < kLinesPerPage) {
        current[static_cast<size_t>(y)][static_cast<size_t>(x)] = shown;
      }
      ++column;
    }
  }
  // Hands over a last, partly filled page; empty input makes no page and returns true.
  return !on_page || end_page();
}

}  // namespace quillary::pdf
