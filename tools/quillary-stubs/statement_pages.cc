/*
 * Groups the statements in threes, copies the text of each into its band of a blank page and hands
 * the page with its cut positions to the document. No statements means no pages and still true.
 * After a failure, pages added earlier stay in the document.
 */
#include "statement_pages.h"

#include <cstdint>
#include <string>

namespace quillary::pdf {

namespace {

// The statement's code page 437 lines into its band of the page, each character as the
// PDF's font shows it.
void put_statement(Page& page, int band, const std::array<std::string, kStatementLines>& lines) {
  for (int n = 0; n < kStatementLines; ++n) {
    const std::string& text = lines[static_cast<size_t>(n)];
    std::string& line = page[static_cast<size_t>(band * kStatementLines + n)];
    // Text wider than the page line is cut off; shorter text leaves the blanks behind it.
    for (size_t column = 0; column < text.size() && column < line.size(); ++column) {
      line[column] = win_ansi_of(static_cast<uint8_t>(text[column]));
    }
  }
}

}  // namespace

bool add_statement_pages(PdfDocument& document, const EmployerData& employer,
                         const std::vector<EarningsStatement>& statements) {
  for (size_t first = 0; first < statements.size(); first += kStatementsPerPage) {
    Page page = blank_page();
    std::vector<int> cuts;
    for (int band = 0; band < kStatementsPerPage && first + band < statements.size(); ++band) {
      put_statement(page, band, statement_lines(employer, statements[first + band]));
      // Four statements give a first page cut at 22 and 44, and a second with one statement and a
      // cut at 22.
      if (band + 1 < kStatementsPerPage) cuts.push_back((band + 1) * kStatementLines);
    }
    if (!document.add_page(page, cuts)) return false;
  }
  return true;
}

}  // namespace quillary::pdf
