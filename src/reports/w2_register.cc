// The W-2 register: for every employee with pay in the year, the year-to-date totals
// of the ten amounts (the sums of the four quarter records), in employee-number order,
// 13 employees to a page, and the totals of the printed employees at the end.
#include "reports/w2_register.h"

#include "app/state.h"
#include "platform/console.h"
#include "reports/employee_walk.h"
#include "reports/register_pages.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// Sent without a line end: the width rule puts column heading 1 on its own line.
constexpr std::string_view kTitle = "\\                       \\         W2 REGISTER ";
constexpr std::string_view kHeading1 =
    "EMP#   SOCIAL-SEC-NO   NAME                           REGULAR    PREMIUM";

constexpr int kProgressRow = 14;
constexpr int kProgressColumn = 20;

struct W2RegisterRun {
  int count = 0;
  Amounts totals;
};

void print_heading(State& s) {
  print_register_heading_top(s);
  print_using(s.print, kTitle, {s.employer.employer_name});
  print_register_column_headings(s, kHeading1);
}

// Processes the employee whose name entry is current.
void process_employee(State& s, W2RegisterRun& run) {
  const std::string number = employee_number_of(s);
  const std::string ssn = s.master.ssn;
  const std::string name = s.master.employee_name;

  const QuarterRecords records = find_quarter_records(s, 4);
  Amounts sums;
  for (int q = 1; q <= records.found; ++q) sums.add(records.quarter[static_cast<size_t>(q)]);
  if (sums.regular_pay < 0.01 && sums.premium_pay < 0.01) return;

  print_register_employee(s, number, ssn, name, sums.regular_pay, sums.premium_pay, sums);
  run.totals.add(sums);
  run.count += 1;
}

void print_register(State& s, W2RegisterRun& run) {
  show_progress_label(s, kProgressRow, kProgressColumn, kCyan, kBrown);
  print_heading(s);
  walk_employees(s, kProgressRow, kProgressColumn + kProgressNumberOffset, [&] {
    process_employee(s, run);
    if (s.print.lines_on_page > kRegisterLastEmployeeLine) {
      finish_page(s.print);
      print_heading(s);
    }
    return true;
  });
  print_register_totals(s, run.count, run.totals.regular_pay, run.totals.premium_pay, run.totals);
}

}  // namespace

void print_w2_register(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kCyan, kBlack);
  print_at(s.con, 12, 20, "Printing W2 Register.");
  W2RegisterRun run;
  run_employee_report(s, [&] { print_register(s, run); });
}

}  // namespace quillary
