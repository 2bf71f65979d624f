// The quarterly payroll register: for one quarter, every employee with wages in it,
// the quarter's wages, the part of the year's wages above the state maximum (the
// excess, never more than the quarter's wages), and the quarter's withholdings,
// deductions and net pay; the totals at the end. 13 employees to a page.
#include "reports/quarterly_register.h"

#include "platform/console.h"
#include "platform/conversions.h"
#include "reports/register_pages.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

const PrintTemplate kTitle{
    "\\                       \\     QUARTER NO#####  REGISTER         \\      \\"};
constexpr std::string_view kHeading1 =
    "EMP#   SOCIAL-SEC-NO   NAME                             WAGES    OVERAGE";

constexpr int kProgressRow = 17;
constexpr int kProgressColumn = 25;

// Collects what the totals block needs; only employees that are printed add to it, so the count
// and the sums match the lines on paper.
struct RegisterRun {
  int quarter = 0;
  int count = 0;
  double total_wages = 0;
  double total_excess = 0;
  Amounts totals;  // fica to net_pay of the printed employees
};

// Prints the ten heading lines. The column headings must come last, because they set lines_on_page
// to 10, the base for the page check in print_register.
void print_heading(ReportPrinter& p, const EmployerData& e, const std::string& date_of_report,
                   const RegisterRun& run) {
  print_register_heading_top(p);
  print_report_line_using(p, kTitle,
                          {e.employer_name, static_cast<double>(run.quarter), date_of_report});
  print_register_column_headings(p, kHeading1);
}

// Returns true when the employee was printed.
bool process_employee(const Employee& e, double state_maximum, ReportPrinter& p, RegisterRun& run) {
  // quarter_figures needs quarters 1 to run.quarter present, so an employee with fewer is skipped
  // before it is called.
  if (e.quarters_found < run.quarter) return false;
  const QuarterFigures figures = quarter_figures(e, run.quarter, state_maximum);
  if (!figures.printed) return false;

  const Amounts& a = e.quarter(run.quarter);
  print_register_employee(p, e.number, e.ssn, e.name, figures.quarter_wages, figures.excess, a);
  run.totals.add(a);
  run.total_wages += figures.quarter_wages;
  run.total_excess += figures.excess;
  run.count += 1;
  return true;
}

void print_register(PayrollStore& store, ReportPrinter& p, Desk& d, RegisterRun& run) {
  const EmployerData& employer = store.employer();
  print_heading(p, employer, d.prompts[2].value, run);
  show_progress_label(d, kProgressRow, kProgressColumn, kGreen, kBrown);
  walk_employees(d, store, QuarterLookup::kFollowing, run.quarter, kProgressRow,
                 kProgressColumn + kProgressNumberOffset, [&](const Employee& e) {
                   // The heading leaves lines_on_page at 10 and an employee adds 4, so the 13th
                   // brings it to 62, past 61: finish_page sends the remaining 4 line ends and the
                   // new heading resets the count. When that employee is the last one, the totals
                   // still go on the new page, under its heading.
                   if (process_employee(e, employer.state_maximum, p, run) &&
                       p.lines_on_page > kRegisterLastEmployeeLine) {
                     finish_page(p);
                     print_heading(p, employer, d.prompts[2].value, run);
                   }
                 });
  print_register_totals(p, run.count, run.total_wages, run.total_excess, run.totals);
}

}  // namespace

// Entry 2 of d.prompts keeps the date after this returns; print_register reads it from there for
// each heading, so the entry must stay as it is until the last page has begun.
bool run_quarter_start_screen(Desk& d, int title_colour, std::string_view title,
                              std::string_view answer_line, int* quarter) {
  open_screen(d.con, {kCyan, 4, 25, 30, 3, title_colour, 5, 27, title});
  d.con.colour(kCyan, kBlack);
  draw_box(d.con, 8, 23, 34, 4);
  print_at(d.con, 9, 27, "QUARTER NO.");
  print_at(d.con, 10, 27, "DATE OF REPORT:");
  draw_box(d.con, 13, 23, 34, 4);
  print_at(d.con, 14, 25, answer_line);
  print_at(d.con, 15, 28, "OR ` C ' TO CANCEL:");

  PromptField& q = d.prompts.define(1, 9, 45, 1, "N");
  q.link_right = 2;
  q.link_down = 2;
  PromptField& date = d.prompts.define(2, 10, 45, 8, "A");
  date.link_left = 1;
  date.link_right = 3;
  date.link_up = 1;
  date.link_down = 3;
  PromptField& answer = d.prompts.define(3, 15, 48, 1, "U");
  answer.link_left = 2;
  answer.link_up = 2;
  run_prompt_fields(d.con, d.prompts, 3);

  // Cancelling leaves *quarter as the caller had it.
  if (d.prompts[3].value == "C") return false;
  // Anything outside 1 to 4 (a huge number included) comes back as 0.
  const double whole = round_to_whole(text_to_number(d.prompts[1].value));
  *quarter = (whole >= 1 && whole <= 4) ? static_cast<int>(whole) : 0;
  return true;
}

// Adds up the year to quarter q and splits off the part over the maximum. With a maximum of 7000
// and wages of 3000 in each quarter, quarter 3 has w = 9000 and an excess of 2000; quarter 4 has w
// = 12000, which is 5000 over, cut to its own 3000.
QuarterFigures quarter_figures(const Employee& e, int q, double state_maximum) {
  QuarterFigures f;
  double w = 0;
  for (int i = 1; i <= q; ++i) {
    const Amounts& a = e.quarter(i);
    w = (a.regular_pay + w) + a.premium_pay;
  }
  // Set before the early return, so the year's wages are filled in even when printed stays false
  // and the other figures stay 0.
  f.year_wages = w;
  const Amounts& last = e.quarter(q);
  if (w < 0.01 || last.premium_pay + last.regular_pay < 0.01) return f;
  double x = w - state_maximum;
  // A year still below the maximum gives a negative x, and less than a cent over counts as none.
  if (x < 0.01) x = 0;
  const double qw = last.premium_pay + last.regular_pay;
  if (qw < x) x = qw;
  f.printed = true;
  f.quarter_wages = qw;
  f.excess = x;
  return f;
}

void print_quarterly_register(PayrollStore& store, ReportPrinter& p, Desk& d) {
  int quarter = 0;
  for (;;) {
    if (!run_quarter_start_screen(d, kBrown, "QUARTERLY PAYROLL REGISTER",
                                  "PRESS ENTER TO PRINT REPORT ", &quarter)) {
      return;
    }
    if (quarter >= 1 && quarter <= 4) break;
    d.con.beep();
  }

  RegisterRun run;
  run.quarter = quarter;
  run_employee_report(d, store, p, [&] { print_register(store, p, d, run); });
}

}  // namespace quillary
