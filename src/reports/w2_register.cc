// The W-2 register: for every employee with pay in the year, the year-to-date totals
// of the ten amounts (the sums of the four quarter records), in employee-number order,
// 13 employees to a page, and the totals of the printed employees at the end.
#include "reports/w2_register.h"

#include "platform/console.h"
#include "reports/employee_walk.h"
#include "reports/register_pages.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// Sent without a line end: the width rule puts column heading 1 on its own line.
const PrintTemplate kTitle{"\\                       \\         W2 REGISTER "};
constexpr std::string_view kHeading1 =
    "EMP#   SOCIAL-SEC-NO   NAME                           REGULAR    PREMIUM";

constexpr int kProgressRow = 14;
constexpr int kProgressColumn = 20;

struct W2RegisterRun {
  int count = 0;
  Amounts totals;
};

void print_heading(ReportPrinter& p, const EmployerData& e) {
  print_register_heading_top(p);
  print_using(p, kTitle, {e.employer_name});
  print_register_column_headings(p, kHeading1);
}

void process_employee(const Employee& e, ReportPrinter& p, W2RegisterRun& run) {
  Amounts sums;
  for (int q = 1; q <= e.quarters_found; ++q) sums.add(e.quarter(q));
  if (sums.regular_pay < 0.01 && sums.premium_pay < 0.01) return;

  print_register_employee(p, e.number, e.ssn, e.name, sums.regular_pay, sums.premium_pay, sums);
  run.totals.add(sums);
  run.count += 1;
}

void print_register(PayrollStore& store, ReportPrinter& p, Desk& d, W2RegisterRun& run) {
  const EmployerData& employer = store.employer();
  show_progress_label(d, kProgressRow, kProgressColumn, kCyan, kBrown);
  print_heading(p, employer);
  walk_employees(d, store, QuarterLookup::kFind, kQuarters, kProgressRow,
                 kProgressColumn + kProgressNumberOffset, [&](const Employee& e) {
                   process_employee(e, p, run);
                   if (p.lines_on_page > kRegisterLastEmployeeLine) {
                     finish_page(p);
                     print_heading(p, employer);
                   }
                 });
  print_register_totals(p, run.count, run.totals.regular_pay, run.totals.premium_pay, run.totals);
}

}  // namespace

void print_w2_register(PayrollStore& store, ReportPrinter& p, Desk& d) {
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kCyan, kBlack);
  print_at(d.con, 12, 20, "Printing W2 Register.");
  W2RegisterRun run;
  run_employee_report(d, store, p, [&] { print_register(store, p, d, run); });
}

}  // namespace quillary
