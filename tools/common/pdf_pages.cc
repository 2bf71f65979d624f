#include "common/pdf_pages.h"

#include <hpdf.h>

#include <cstdio>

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

// The cut lines: half a point wide, 3 pt dashes with 3 pt gaps.
constexpr double kCutLineWidth = 0.5;
constexpr HPDF_UINT16 kCutDash[] = {3, 3};

// The library reports failures through this handler as well as through the return
// codes; the first one is kept for the message.
void keep_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) {
  auto* status = static_cast<unsigned long*>(user_data);
  if (*status == 0) *status = error_no != HPDF_OK ? error_no : detail_no;
}

HPDF_Doc doc_of(void* doc) {
  return static_cast<HPDF_Doc>(doc);
}

std::string trimmed(const std::string& line) {
  const size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

// Dashed lines across the text's width at the bottom of the bands of the given lines.
bool draw_cut_lines(HPDF_Page page, std::span<const int> lines_after) {
  if (HPDF_Page_SetLineWidth(page, kCutLineWidth) != HPDF_OK ||
      HPDF_Page_SetDash(page, kCutDash, 2, 0) != HPDF_OK) {
    return false;
  }
  for (const int n : lines_after) {
    if (n < 1 || n >= kLinesPerPage) continue;
    const double y = kPageHeight - n * kLineHeight;
    if (HPDF_Page_MoveTo(page, kLeftMargin, y) != HPDF_OK ||
        HPDF_Page_LineTo(page, kPageWidth - kLeftMargin, y) != HPDF_OK ||
        HPDF_Page_Stroke(page) != HPDF_OK) {
      return false;
    }
  }
  return true;
}

}  // namespace

Page blank_page() {
  Page page;
  page.fill(std::string(kColumnsPerLine, ' '));
  return page;
}

char win_ansi_of(uint8_t code) {
  return win_ansi_of_unicode(cp437::to_unicode(code));
}

PdfDocument::PdfDocument() {
  HPDF_Doc doc = HPDF_New(keep_error, &status_);
  doc_ = doc;
  if (doc == nullptr) return;
  if (HPDF_SetCompressionMode(doc, HPDF_COMP_ALL) != HPDF_OK) return;
  font_ = HPDF_GetFont(doc, "Courier", "WinAnsiEncoding");
}

PdfDocument::~PdfDocument() {
  if (doc_ != nullptr) HPDF_Free(doc_of(doc_));
}

bool PdfDocument::add_page(const Page& lines, std::span<const int> cut_lines_after) {
  if (font_ == nullptr) return false;
  HPDF_Page page = HPDF_AddPage(doc_of(doc_));
  if (page == nullptr || HPDF_Page_SetWidth(page, kPageWidth) != HPDF_OK ||
      HPDF_Page_SetHeight(page, kPageHeight) != HPDF_OK) {
    return false;
  }
  if (HPDF_Page_BeginText(page) != HPDF_OK ||
      HPDF_Page_SetFontAndSize(page, static_cast<HPDF_Font>(font_), kFontSize) != HPDF_OK) {
    return false;
  }
  for (int n = 0; n < kLinesPerPage; ++n) {
    const std::string text = trimmed(lines[static_cast<size_t>(n)]);
    if (text.empty()) continue;
    const double baseline = kPageHeight - n * kLineHeight - kBaselineBelowTop;
    if (HPDF_Page_TextOut(page, kLeftMargin, baseline, text.c_str()) != HPDF_OK) return false;
  }
  if (HPDF_Page_EndText(page) != HPDF_OK) return false;
  return cut_lines_after.empty() || draw_cut_lines(page, cut_lines_after);
}

bool PdfDocument::save(std::string* pdf) {
  if (font_ == nullptr || HPDF_SaveToStream(doc_of(doc_)) != HPDF_OK) return false;
  pdf->resize(HPDF_GetStreamSize(doc_of(doc_)));
  auto size = static_cast<HPDF_UINT32>(pdf->size());
  // The read reports the end of the stream when it takes the last byte: the size read
  // tells whether the whole document came.
  HPDF_ReadFromStream(doc_of(doc_), reinterpret_cast<HPDF_BYTE*>(pdf->data()), &size);
  return !pdf->empty() && size == pdf->size();
}

std::string PdfDocument::error() const {
  if (doc_ == nullptr) return "the PDF library could not start";
  char text[64];
  std::snprintf(text, sizeof text, "PDF library error 0x%04lX", status_);
  return text;
}

}  // namespace quillary::pdf
