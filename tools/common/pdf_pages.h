// PDF pages of text for the tools: US Letter pages of 66 lines of 80 columns in the
// PDF's built-in Courier (WinAnsiEncoding), each cell the character that shows the code
// page 437 byte printed there. quillary-pdf lays the printer file out on them,
// quillary-stubs its earnings statements.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quillary::pdf {

inline constexpr int kLinesPerPage = 66;
inline constexpr int kColumnsPerLine = 80;

// A page: kLinesPerPage lines of kColumnsPerLine WinAnsiEncoding bytes, blank where
// nothing was printed.
using Page = std::array<std::string, kLinesPerPage>;

// A page of blanks.
Page blank_page();

// The WinAnsiEncoding byte that shows a code page 437 byte: the same character where
// the encoding has it, box drawing as "-" (horizontal lines), "|" (vertical lines) or
// "+" (corners, tees and crossings), code 0 and the no-break space as a blank, and "?"
// for everything else.
char win_ansi_of(uint8_t code);

// Page geometry in points (1/72 inch). 10 characters per inch and 6 lines per inch on
// a US Letter page: 80 columns take 576 pt of the 612, centred; 66 lines take exactly
// the 792 pt height, the first line's band starting at the top edge. Each character is
// drawn on a baseline 9 pt below the top of its line's 12-pt band, so that Courier's
// ascenders (7.5 pt) and descenders (1.9 pt) stay inside the band.
inline constexpr double kPageWidth = 612;
inline constexpr double kPageHeight = 792;
inline constexpr double kFontSize = 12;
inline constexpr double kColumnWidth = 7.2;
inline constexpr double kLineHeight = 12;
inline constexpr double kLeftMargin = (kPageWidth - kColumnsPerLine * kColumnWidth) / 2;
inline constexpr double kBaselineBelowTop = 9;

// A PDF document built a page at a time.
class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Adds a page; false when the PDF library fails (error() says how). Each number in
  // cut_lines_after draws a dashed line across the page at the bottom of that line's
  // band (1 to kLinesPerPage - 1), to cut the page along.
  bool add_page(const Page& page, std::span<const int> cut_lines_after = {});
  // The whole document; false when the PDF library fails.
  bool save(std::string* pdf);
  std::string error() const;

 private:
  void* doc_ = nullptr;  // the library's document
  void* font_ = nullptr;
  unsigned long status_ = 0;  // the first failure the library reported
};

}  // namespace quillary::pdf
