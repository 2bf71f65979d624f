// The register page layout of the quarterly and W-2 registers.
#include "reports/register_pages.h"

#include "reports/printing.h"

namespace quillary {

namespace {

constexpr std::string_view kHeading2 =
    "                                   FICA     FED WH   STATE WH   LOCAL WH";
constexpr std::string_view kHeading3 =
    "                               DEDUCT 1   DEDUCT 2   DEDUCT 3    NET PAY";
const PrintTemplate kEmployeeLine1{
    " \\ \\    \\         \\    \\                  \\        ###,###.## ###,###.##"};
const PrintTemplate kAmountsLine{
    "                             ###,###.## ###,###.## ###,###.## ###,###.##"};
const PrintTemplate kTotalsLine1{
    "  TOTALS          ##### EMPLOYEES                  ###,###.## ###,###.##"};

// Four lines from print_register_heading_top, the caller's title, then the five lines of
// print_register_column_headings.
constexpr int kHeadingLines = 10;
// Number line, two amount lines and an empty line. A page starts at 10, so it stands at 58 after
// twelve employees and at 62 after thirteen, the first count past kRegisterLastEmployeeLine.
constexpr int kEmployeeLines = 4;
constexpr int kTotalsLines = 5;

// Employees and totals both go through here, so their amounts fall under the same columns of
// kHeading2 and kHeading3.
void print_amount_lines(ReportPrinter& p, const Amounts& a) {
  print_report_line_using(p, kAmountsLine, {a.fica, a.federal_wh, a.state_wh, a.local_wh});
  print_report_line_using(p, kAmountsLine,
                          {a.deduction_1, a.deduction_2, a.deduction_3, a.net_pay});
}

}  // namespace

// Leaves lines_on_page alone; print_register_column_headings sets the count for the complete
// heading, so the two calls belong together with the title between them.
void print_register_heading_top(ReportPrinter& p) {
  print_report_line(p, "   ");
  print_empty_lines(p, 2);
  print_report_line(p, kWideRule);
}

void print_register_column_headings(ReportPrinter& p, std::string_view column_heading_1) {
  print_report_line(p, column_heading_1);
  print_report_line(p, kHeading2);
  print_report_line(p, kHeading3);
  print_report_line(p, kWideRule);
  print_empty_lines(p, 1);
  // Assigned, not added: this starts the count of the new page and covers the lines printed before
  // this call.
  p.lines_on_page = kHeadingLines;
}

void print_register_employee(ReportPrinter& p, const std::string& number, const std::string& ssn,
                             const std::string& name, double first, double second,
                             const Amounts& a) {
  print_report_line_using(p, kEmployeeLine1, {number, ssn, name, first, second});
  print_amount_lines(p, a);
  print_empty_lines(p, 1);
  p.lines_on_page += kEmployeeLines;
}

void print_register_totals(ReportPrinter& p, int count, double first, double second,
                           const Amounts& totals) {
  print_empty_lines(p, 1);
  print_report_line(p, kWideRule);
  print_report_line_using(p, kTotalsLine1, {static_cast<double>(count), first, second});
  print_amount_lines(p, totals);
  p.lines_on_page += kTotalsLines;
  finish_page(p);
}

}  // namespace quillary
