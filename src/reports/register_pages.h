// The page layout the quarterly payroll register and the W-2 register share: a heading
// of ten lines, four lines to an employee (13 to a page), and a block of five lines
// with the totals after the last employee, the page completed to 66 lines.
#pragma once

#include <string>
#include <string_view>

#include "data/master_file.h"

namespace quillary {

struct ReportPrinter;

// A new page begins once an employee has been printed past this line.
inline constexpr int kRegisterLastEmployeeLine = 61;

// Heading lines 1 to 4: "   ", two empty lines and the rule. The caller prints the
// title (line 5) after them.
void print_register_heading_top(ReportPrinter& p);
// Heading lines 6 to 10: column_heading_1, the column headings of the eight amounts, the
// rule and an empty line. lines_on_page becomes 10.
void print_register_column_headings(ReportPrinter& p, std::string_view column_heading_1);

// One employee: number, social security number, name and the two figures of the first
// column heading; the eight amounts fica to net pay of a on two lines; an empty line.
// lines_on_page grows by 4.
void print_register_employee(ReportPrinter& p, const std::string& number, const std::string& ssn,
                             const std::string& name, double first, double second,
                             const Amounts& a);

// After the last employee: an empty line, the rule, the count of employees printed with
// the totals of the two figures, the totals of the eight amounts; lines_on_page grows
// by 5 and the page is completed.
void print_register_totals(ReportPrinter& p, int count, double first, double second,
                           const Amounts& totals);

}  // namespace quillary
