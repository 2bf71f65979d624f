// The payroll journal, printed while transactions are posted: a first-page heading with
// the employer's name and the date of report, three lines for every posted transaction
// (the employee line and two amount lines), a lone employee line for a transaction whose
// quarter record is missing, and a summary page with the totals of the run.
#pragma once

#include <string>
#include <string_view>

#include "data/master_file.h"

namespace quillary {

struct ReportPrinter;

// Prints the first-page heading (title with the employer name and the date of report,
// up to 13 characters) and the column headings; lines_on_page becomes 10.
void start_journal(ReportPrinter& p, const std::string& employer_name,
                   const std::string& date_of_report);
// The employee line (number, name); one line, no page test.
void journal_employee_line(ReportPrinter& p, std::string_view employee_number,
                           std::string_view employee_name);
// The two amount lines of a posted transaction, then the page test.
void journal_amount_lines(ReportPrinter& p, const std::string& reference, const Amounts& amounts);
// For a transaction left unposted after its employee line: the page test only.
void journal_not_posted(ReportPrinter& p);
// Completes the page and prints the summary page from the run's totals.
void finish_journal(ReportPrinter& p, const Amounts& totals);

}  // namespace quillary
