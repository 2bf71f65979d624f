/*
 * Walks the printed bytes once, tracking a column and a line while it fills one page in memory. A
 * full page, a form feed or the end of the input hands that page to the callback. The offsets
 * count only when a character is stored, so a shift never moves a page break.
 */
#include "page_layout.h"

#include <cstdint>

namespace quillary::pdf {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;

}  // namespace

bool lay_out_pages(std::string_view printed, int column_offset, int line_offset,
                   const std::function<bool(const Page&)>& page) {
  Page current = blank_page();
  long long column = 0;
  int line = 0;
  bool on_page = false;  // something went onto the current page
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
      // The 66th line feed hands the page over and clears on_page, so a form feed right behind it
      // adds no blank page.
      if (++line == kLinesPerPage && !end_page()) return false;
    } else if (code == kFormFeed) {
      if (on_page) {
        column = 0;
        if (!end_page()) return false;
      }
    } else {
      on_page = true;
      const long long x = column + column_offset;
      const int y = line + line_offset;
      const char shown = win_ansi_of(code);
      if (shown != ' ' && x >= 0 && x < kColumnsPerLine && y >= 0 && y < kLinesPerPage) {
        current[static_cast<size_t>(y)][static_cast<size_t>(x)] = shown;
      }
      ++column;
    }
  }
  // Input that stops mid-page still has its last page to hand over.
  return !on_page || end_page();
}

}  // namespace quillary::pdf
