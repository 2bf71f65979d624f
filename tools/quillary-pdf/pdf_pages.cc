#include "pdf_pages.h"

#include <hpdf.h>

#include <cstdio>

namespace quillary::pdf {

namespace {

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

}  // namespace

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

bool PdfDocument::add_page(const Page& lines) {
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
  return HPDF_Page_EndText(page) == HPDF_OK;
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
