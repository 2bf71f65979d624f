// For the tests of the tools that write PDFs: the file read back as a reader of it sees
// it, through poppler's pdfinfo and pdftotext.
#pragma once

#include <string>
#include <vector>

namespace quillary::testing {

// The number of pages pdfinfo finds in the PDF, or -1 when it finds none.
int page_count(const std::string& pdf);

// The text of one page of the PDF (pages from 1), or of all its pages (0), as
// pdftotext -layout lays it out.
std::string pdf_text(const std::string& pdf, int page = 0);

// The lines of a text with form feeds and CRs taken out, leading and trailing blanks
// and empty lines dropped and every run of blanks made one.
std::vector<std::string> normalized(const std::string& text);

}  // namespace quillary::testing
