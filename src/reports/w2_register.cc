// The W-2 register: for every employee with pay in the year, the year-to-date totals
// of the ten amounts (the sums of the four quarter records), in employee-number order,
// 13 employees to a page, and the totals of the printed employees at the end.
#include "reports/w2_register.h"

#include "reports/employee_walk.h"
#include "screens/prompt_fields.h"
#include "shell/fatal.h"
#include "shell/state.h"

namespace quillary {

namespace {

// Sent without a line end: the width rule puts column heading 1 on its own line.
constexpr std::string_view kTitle = "\\                       \\         W2 REGISTER ";
constexpr std::string_view kHeading1 =
    "EMP#   SOCIAL-SEC-NO   NAME                           REGULAR    PREMIUM";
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
constexpr int kLastEmployeeLine = 61;

constexpr int kProgressRow = 14;

struct W2RegisterRun {
  int count = 0;
  Amounts totals;
};

void print_heading(State& s) {
  print_report_line(s, "   ");
  print_empty_lines(s, 2);
  print_report_line(s, kWideRule);
  print_using(s, kTitle, {s.employer.employer_name});
  print_report_line(s, kHeading1);
  print_report_line(s, kHeading2);
  print_report_line(s, kHeading3);
  print_report_line(s, kWideRule);
  print_empty_lines(s, 1);
  s.print.lines_on_page = kHeadingLines;
}

void print_amount_lines(State& s, const Amounts& a) {
  print_report_line_using(s, kAmountsLine, {a.fica, a.federal_wh, a.state_wh, a.local_wh});
  print_report_line_using(s, kAmountsLine,
                          {a.deduction_1, a.deduction_2, a.deduction_3, a.net_pay});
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

  print_report_line_using(s, kEmployeeLine1,
                          {number, ssn, name, sums.regular_pay, sums.premium_pay});
  print_amount_lines(s, sums);
  print_empty_lines(s, 1);
  run.totals.add(sums);
  s.print.lines_on_page += kEmployeeLines;
  run.count += 1;
}

void print_register(State& s, W2RegisterRun& run) {
  print_heading(s);
  s.con.colour(6, 0);
  while (s.index.index_found == 1) {
    show_walk_key(s, kProgressRow, 44);
    if (at_name_record(s)) process_employee(s, run);
    if (s.print.lines_on_page > kLastEmployeeLine) {
      finish_page(s);
      print_heading(s);
    }
    walk_next(s);
  }

  print_empty_lines(s, 1);
  print_report_line(s, kWideRule);
  print_report_line_using(
      s, kTotalsLine1,
      {static_cast<double>(run.count), run.totals.regular_pay, run.totals.premium_pay});
  print_amount_lines(s, run.totals);
  s.print.lines_on_page += kTotalsLines;
  finish_page(s);
}

}  // namespace

void print_w2_register(State& s) {
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.colour(3, 0);
  print_at(s, 12, 20, "Printing W2 Register.");
  open_master_files(s);
  if (!walk_first(s)) {
    s.con.beep();
    close_master_files(s);
    return;
  }
  print_at(s, kProgressRow, 20, "Processing Employee No. ");
  W2RegisterRun run;
  try {
    print_register(s, run);
  } catch (const PrinterFault& fault) {
    printer_trap_b(s, fault);
  }
  close_master_files(s);
}

}  // namespace quillary
