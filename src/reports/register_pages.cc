// The register page layout of the quarterly and W-2 registers.
#include "reports/register_pages.h"

#include "app/state.h"
#include "reports/employee_walk.h"

namespace quillary {

namespace {

constexpr std::string_view kHeading2 =
    "                                   FICA     FED WH   STATE WH   LOCAL WH";
constexpr std::string_view kHeading3 =
    "                               DEDUCT 1   DEDUCT 2   DEDUCT 3    NET PAY";
constexpr std::string_view kEmployeeLine1 =
    " \\ \\    \\         \\    \\                  \\        ###,###.## ###,###.##";
constexpr std::string_view kAmountsLine =
    "                             ###,###.## ###,###.## ###,###.## ###,###.##";
constexpr std::string_view kTotalsLine1 =
    "  TOTALS          ##### EMPLOYEES                  ###,###.## ###,###.##";

constexpr int kHeadingLines = 10;
constexpr int kEmployeeLines = 4;
constexpr int kTotalsLines = 5;

void print_amount_lines(State& s, const Amounts& a) {
  print_report_line_using(s.print, kAmountsLine, {a.fica, a.federal_wh, a.state_wh, a.local_wh});
  print_report_line_using(s.print, kAmountsLine,
                          {a.deduction_1, a.deduction_2, a.deduction_3, a.net_pay});
}

}  // namespace

void print_register_heading_top(State& s) {
  print_report_line(s.print, "   ");
  print_empty_lines(s.print, 2);
  print_report_line(s.print, kWideRule);
}

void print_register_column_headings(State& s, std::string_view column_heading_1) {
  print_report_line(s.print, column_heading_1);
  print_report_line(s.print, kHeading2);
  print_report_line(s.print, kHeading3);
  print_report_line(s.print, kWideRule);
  print_empty_lines(s.print, 1);
  s.print.lines_on_page = kHeadingLines;
}

void print_register_employee(State& s, const std::string& number, const std::string& ssn,
                             const std::string& name, double first, double second,
                             const Amounts& a) {
  print_report_line_using(s.print, kEmployeeLine1, {number, ssn, name, first, second});
  print_amount_lines(s, a);
  print_empty_lines(s.print, 1);
  s.print.lines_on_page += kEmployeeLines;
}

void print_register_totals(State& s, int count, double first, double second,
                           const Amounts& totals) {
  print_empty_lines(s.print, 1);
  print_report_line(s.print, kWideRule);
  print_report_line_using(s.print, kTotalsLine1, {static_cast<double>(count), first, second});
  print_amount_lines(s, totals);
  s.print.lines_on_page += kTotalsLines;
  finish_page(s.print);
}

}  // namespace quillary
