// Main-menu choice 9: prints the quarterly state payroll forms.
#pragma once

#include <string>

namespace quillary {

struct Desk;
class PayrollStore;
struct EmployerData;
struct ReportPrinter;

void print_quarterly_forms(PayrollStore& store, ReportPrinter& p, Desk& d);

// The parts of one form page, as the run prints them: the 16-line heading (sets
// lines_on_page to 16), one employee line, and the 6 lines of the page totals.
void print_quarterly_form_heading(ReportPrinter& p, const EmployerData& e,
                                  const std::string& date_of_report, int page);
void print_quarterly_form_line(ReportPrinter& p, const std::string& ssn, const std::string& name,
                               double quarter_wages, double excess);
void print_quarterly_form_totals(ReportPrinter& p, int count, double quarter_wages, double excess);

// A full form page (heading, 43 employee lines, page totals) with every text field
// filled with X and every number with 9s, for lining up the stationery.
void print_quarterly_test_form(ReportPrinter& p);

}  // namespace quillary
