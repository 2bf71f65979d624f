// Earnings statements on PDF pages: three to a page of 66 lines, each in a band of 22
// lines, with a dashed cut line under each band but the page's last. A statement never
// splits across pages.
#pragma once

#include <vector>

#include "common/pdf_pages.h"
#include "data/employer_file.h"
#include "reports/earnings_statements.h"

namespace quillary::pdf {

inline constexpr int kStatementsPerPage = kLinesPerPage / kStatementLines;
static_assert(kStatementsPerPage * kStatementLines == kLinesPerPage);

// Adds the pages of the statements to document, in their order; false when the PDF
// library fails.
bool add_statement_pages(PdfDocument& document, const EmployerData& employer,
                         const std::vector<EarningsStatement>& statements);

}  // namespace quillary::pdf
