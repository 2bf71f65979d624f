#include "pdf_pages.h"

#include <hpdf.h>

#include <cstdio>

namespace quillary::pdf {

namespace {

// The library reports failures through this handler as well as through the return
// codes; the first one is kept for the message.
void keep_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) {
  auto* status = static_cast<HPDF_STATUS*>(user_data);
  if (*status == HPDF_OK) *status = error_no != HPDF_OK ? error_no : detail_no;
}

// Frees the document however rendering ends.
struct Document {
  HPDF_Doc doc = nullptr;
  ~Document() {
    if (doc != nullptr) HPDF_Free(doc);
  }
};

std::string trimmed(const std::string& line) {
  const size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

bool draw_page(HPDF_Doc doc, HPDF_Font font, const Page& lines) {
  HPDF_Page page = HPDF_AddPage(doc);
  if (page == nullptr) return false;
  if (HPDF_Page_SetWidth(page, kPageWidth) != HPDF_OK ||
      HPDF_Page_SetHeight(page, kPageHeight) != HPDF_OK) {
    return false;
  }
  if (HPDF_Page_BeginText(page) != HPDF_OK ||
      HPDF_Page_SetFontAndSize(page, font, kFontSize) != HPDF_OK) {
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

std::string describe(HPDF_STATUS status) {
  char text[64];
  std::snprintf(text, sizeof text, "PDF library error 0x%04X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

bool render_pdf(const std::vector<Page>& pages, std::string* pdf, std::string* error) {
  HPDF_STATUS status = HPDF_OK;
  Document d;
  d.doc = HPDF_New(keep_error, &status);
  if (d.doc == nullptr) {
    *error = "the PDF library could not start";
    return false;
  }
  bool ok = HPDF_SetCompressionMode(d.doc, HPDF_COMP_ALL) == HPDF_OK;
  HPDF_Font font = ok ? HPDF_GetFont(d.doc, "Courier", "WinAnsiEncoding") : nullptr;
  ok = font != nullptr;
  for (size_t i = 0; ok && i < pages.size(); ++i) ok = draw_page(d.doc, font, pages[i]);
  ok = ok && HPDF_SaveToStream(d.doc) == HPDF_OK;
  if (ok) {
    pdf->resize(HPDF_GetStreamSize(d.doc));
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(pdf->size());
    // The read reports the end of the stream when it takes the last byte: the size read
    // tells whether the whole document came.
    HPDF_ReadFromStream(d.doc, reinterpret_cast<HPDF_BYTE*>(pdf->data()), &size);
    ok = size == pdf->size();
  }
  if (!ok || pdf->empty()) {
    *error = describe(status);
    return false;
  }
  return true;
}

}  // namespace quillary::pdf
