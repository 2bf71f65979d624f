// The laid-out pages as a PDF document: US Letter pages in the built-in Courier.
#pragma once

#include <string>

#include "page_layout.h"

namespace quillary::pdf {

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

  // Adds a page; false when the PDF library fails (error() says how).
  bool add_page(const Page& page);
  // The whole document; false when the PDF library fails.
  bool save(std::string* pdf);
  std::string error() const;

 private:
  void* doc_ = nullptr;  // the library's document
  void* font_ = nullptr;
  unsigned long status_ = 0;  // the first failure the library reported
};

}  // namespace quillary::pdf
