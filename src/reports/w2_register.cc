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
  EmployeeTexts employee;
  QuarterRecords records;
  int count = 0;
  Amounts totals;
};

void print_heading(ReportPrinter& p, const EmployerData& e) {
  print_register_heading_top(p);
  print_using(p, kTitle, {e.employer_name});
  print_register_column_headings(p, kHeading1);
}

// Processes the employee whose name entry is current.
void process_employee(PayrollFiles& f, ReportPrinter& p, W2RegisterRun& run) {
  EmployeeTexts& t = run.employee;
  keep_employee_texts(f, t);

  QuarterRecords& records = run.records;
  find_quarter_records(f, 4, records);
  Amounts sums;
  for (int q = 1; q <= records.found; ++q) sums.add(records.quarter[static_cast<size_t>(q)]);
  if (sums.regular_pay < 0.01 && sums.premium_pay < 0.01) return;

  print_register_employee(p, t.number, t.ssn, t.name, sums.regular_pay, sums.premium_pay, sums);
  run.totals.add(sums);
  run.count += 1;
}

void print_register(Desk& d, ReportPrinter& p, W2RegisterRun& run) {
  show_progress_label(d, kProgressRow, kProgressColumn, kCyan, kBrown);
  print_heading(p, d.employer);
  walk_employees(d, kProgressRow, kProgressColumn + kProgressNumberOffset, [&] {
    process_employee(d, p, run);
    if (p.lines_on_page > kRegisterLastEmployeeLine) {
      finish_page(p);
      print_heading(p, d.employer);
    }
    return true;
  });
  print_register_totals(p, run.count, run.totals.regular_pay, run.totals.premium_pay, run.totals);
}

}  // namespace

void print_w2_register(Desk& d, ReportPrinter& p) {
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kCyan, kBlack);
  print_at(d.con, 12, 20, "Printing W2 Register.");
  W2RegisterRun run;
  run_employee_report(d, p, [&] { print_register(d, p, run); });
}

}  // namespace quillary
