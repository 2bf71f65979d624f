// The quarterly state payroll forms on pre-printed continuous stationery: for one
// quarter, one line per employee with wages in it (social security number, name, the
// quarter's wages and their excess over the state maximum, the figures of the
// quarterly register), 43 employees to a form page, each page with the employer's
// heading and its own totals. The state maximum can be changed for this run only.
#include "reports/quarterly_forms.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/conversions.h"
#include "reports/employee_walk.h"
#include "reports/quarterly_register.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

const PrintTemplate kFormTitle{
    "      \\                       \\                      \\      \\        #####"};
const PrintTemplate kAddressLine{"      \\                       \\"};
const PrintTemplate kCityLine{"      \\                          \\"};
const PrintTemplate kNumberLine{"      \\         \\      ST NO \\        \\"};
constexpr std::string_view kHeading1 =
    "                                                           STATE QTD  STATE QTD";
constexpr std::string_view kHeading2 =
    "                                                            TAXABLE     EXCESS";
const PrintTemplate kEmployeeLine{
    "    \\         \\    \\                  \\                    ######.##  ######.##"};
const PrintTemplate kPageTotalsLine{
    "                    #####                                  ######.##  ######.##"};

constexpr int kHeadingLines = 16;
constexpr int kEmployeesPerPage = 43;
// The last page is filled with empty lines up to this line before its totals.
constexpr int kLastPageFill = 61;

constexpr int kProgressRow = 17;
constexpr int kProgressColumn = 25;
// The entry of the prompt-field table that holds the date of report.
constexpr int kDateEntry = 2;

struct FormsRun {
  int quarter = 0;
  double maximum = 0;  // the state maximum of this run
  int page = 1;
  int page_count = 0;
  double page_wages = 0;
  double page_excess = 0;
};

// Asks for this run's state maximum, offering `current`; an empty or non-numeric
// entry gives 0.
double ask_state_maximum(Desk& d, double current) {
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kBrown, kBlack);
  draw_box(d.con, 10, 24, 29, 3);
  print_at(d.con, 11, 26, "State Maximum:");
  return text_to_number(prompt_one(d.con, d.prompts, 11, 42, 9, "N", amount_to_text(current)));
}

void print_page_totals(ReportPrinter& p, FormsRun& run) {
  print_quarterly_form_totals(p, run.page_count, run.page_wages, run.page_excess);
  run.page_count = 0;
  run.page_wages = 0;
  run.page_excess = 0;
  p.lines_on_page = 0;
}

void process_employee(const Employee& e, ReportPrinter& p, FormsRun& run) {
  if (e.quarters_found < run.quarter) return;
  const QuarterFigures figures = quarter_figures(e, run.quarter, run.maximum);
  if (!figures.printed) return;

  print_quarterly_form_line(p, e.ssn, e.name, figures.quarter_wages, figures.excess);
  run.page_wages += figures.quarter_wages;
  run.page_excess += figures.excess;
  p.lines_on_page += 1;
  run.page_count += 1;
}

void print_forms(PayrollStore& store, ReportPrinter& p, Desk& d, FormsRun& run) {
  const EmployerData& employer = store.employer();
  show_progress_label(d, kProgressRow, kProgressColumn, kGreen, kBrown);
  print_quarterly_form_heading(p, employer, d.prompts[kDateEntry].value, run.page);
  walk_employees(d, store, QuarterLookup::kFind, run.quarter, kProgressRow,
                 kProgressColumn + kProgressNumberOffset, [&](const Employee& e) {
                   process_employee(e, p, run);
                   if (run.page_count == kEmployeesPerPage) {
                     print_page_totals(p, run);
                     run.page += 1;
                     print_quarterly_form_heading(p, employer, d.prompts[kDateEntry].value,
                                                  run.page);
                   }
                 });
  print_empty_lines(p, std::max(0, kLastPageFill - p.lines_on_page));
  print_page_totals(p, run);
}

}  // namespace

void print_quarterly_form_heading(ReportPrinter& p, const EmployerData& e,
                                  const std::string& date_of_report, int page) {
  print_report_line(p, "   ");
  print_empty_lines(p, 4);
  print_report_line_using(p, kFormTitle,
                          {e.employer_name, date_of_report, static_cast<double>(page)});
  print_report_line_using(p, kAddressLine, {e.employer_address});
  print_report_line_using(p, kCityLine, {e.employer_city_state_zip});
  print_empty_lines(p, 2);
  print_report_line_using(p, kNumberLine, {e.federal_id, e.state_wh_id});
  print_empty_lines(p, 2);
  print_report_line(p, kHeading1);
  print_report_line(p, kHeading2);
  print_empty_lines(p, 1);
  p.lines_on_page = kHeadingLines;
}

void print_quarterly_form_line(ReportPrinter& p, const std::string& ssn, const std::string& name,
                               double quarter_wages, double excess) {
  print_report_line_using(p, kEmployeeLine, {ssn, name, quarter_wages, excess});
}

void print_quarterly_form_totals(ReportPrinter& p, int count, double quarter_wages, double excess) {
  print_empty_lines(p, 1);
  print_report_line_using(p, kPageTotalsLine, {static_cast<double>(count), quarter_wages, excess});
  print_empty_lines(p, 4);
}

void print_quarterly_test_form(ReportPrinter& p) {
  const std::string x(kPrinterWidth, 'X');
  constexpr double kNines = 999999.99;
  EmployerData e;
  e.employer_name = e.employer_address = e.employer_city_state_zip = x;
  e.federal_id = e.state_wh_id = x;
  print_quarterly_form_heading(p, e, x, 99999);
  for (int n = 0; n < kEmployeesPerPage; ++n) print_quarterly_form_line(p, x, x, kNines, kNines);
  print_quarterly_form_totals(p, 99999, kNines, kNines);
}

void print_quarterly_forms(PayrollStore& store, ReportPrinter& p, Desk& d) {
  // The maximum entered applies to this run only: the employer's own value is never
  // touched.
  FormsRun run;
  run.maximum = store.employer().state_maximum;
  for (;;) {
    run.maximum = ask_state_maximum(d, run.maximum);
    if (!run_quarter_start_screen(d, kRed, "  QUARTERLY PAYROLL FORM  ",
                                  "INSERT FORMS AND PRESS ENTER", &run.quarter)) {
      return;
    }
    if (run.quarter >= 1 && run.quarter <= 4) break;
    d.con.beep();
  }

  run_employee_report(d, store, p, [&] { print_forms(store, p, d, run); });
}

}  // namespace quillary
