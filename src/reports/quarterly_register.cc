// The quarterly payroll register: for one quarter, every employee with wages in it,
// the quarter's wages, the part of the year's wages above the state maximum (the
// excess, never more than the quarter's wages), and the quarter's withholdings,
// deductions and net pay; the totals at the end. 13 employees to a page.
#include "reports/quarterly_register.h"

#include "screens/prompt_fields.h"
#include "shell/conversions.h"
#include "shell/fatal.h"
#include "shell/state.h"

namespace quillary {

namespace {

constexpr std::string_view kTitle =
    "\\                       \\     QUARTER NO#####  REGISTER         \\      \\";
constexpr std::string_view kHeading1 =
    "EMP#   SOCIAL-SEC-NO   NAME                             WAGES    OVERAGE";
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
// A new page begins once an employee has been printed past this line.
constexpr int kLastEmployeeLine = 61;

constexpr int kProgressRow = 17;

struct RegisterRun {
  int quarter = 0;
  int count = 0;
  double total_wages = 0;
  double total_excess = 0;
  Amounts totals;  // fica to net_pay of the printed employees
};

void print_heading(State& s, const RegisterRun& run) {
  print_report_line(s, "   ");
  print_empty_lines(s, 2);
  print_report_line(s, kWideRule);
  print_report_line_using(
      s, kTitle, {s.employer.employer_name, static_cast<double>(run.quarter), s.prompts[2].value});
  print_report_line(s, kHeading1);
  print_report_line(s, kHeading2);
  print_report_line(s, kHeading3);
  print_report_line(s, kWideRule);
  print_empty_lines(s, 1);
  s.print.lines_on_page = kHeadingLines;
}

void print_withholding_lines(State& s, const Amounts& a) {
  print_report_line_using(s, kAmountsLine, {a.fica, a.federal_wh, a.state_wh, a.local_wh});
  print_report_line_using(s, kAmountsLine,
                          {a.deduction_1, a.deduction_2, a.deduction_3, a.net_pay});
}

// Processes the employee whose name entry is current. Returns true when it was printed.
// *advance is false when the quarter look-up already stopped on the walk's next entry.
bool process_employee(State& s, RegisterRun& run, bool* advance) {
  const std::string number = employee_number_of(s);
  const std::string ssn = s.master.ssn;
  const std::string name = s.master.employee_name;

  const QuarterRecords records = next_quarter_records(s, run.quarter);
  if (records.stopped_on_other_entry) *advance = false;
  if (records.found < run.quarter) return false;
  const QuarterFigures figures = quarter_figures(records, run.quarter, s.employer.state_maximum);
  if (!figures.printed) return false;

  const Amounts& a = records.quarter[static_cast<size_t>(run.quarter)];
  print_report_line_using(s, kEmployeeLine1,
                          {number, ssn, name, figures.quarter_wages, figures.excess});
  run.totals.add(a);
  print_withholding_lines(s, a);
  print_empty_lines(s, 1);

  run.total_wages += figures.quarter_wages;
  run.total_excess += figures.excess;
  s.print.lines_on_page += kEmployeeLines;
  run.count += 1;
  return true;
}

void print_register(State& s, RegisterRun& run) {
  print_heading(s, run);
  s.con.colour(2, 0);
  print_at(s, kProgressRow, 25, "Processing Employee No. ");
  s.con.colour(6, 0);

  while (s.index.index_found == 1) {
    show_walk_key(s, kProgressRow, 49);
    bool advance = true;
    if (at_name_record(s) && process_employee(s, run, &advance) &&
        s.print.lines_on_page > kLastEmployeeLine) {
      finish_page(s);
      print_heading(s, run);
    }
    if (advance && s.index.index_found == 1) walk_next(s);
  }

  print_empty_lines(s, 1);
  print_report_line(s, kWideRule);
  print_report_line_using(s, kTotalsLine1,
                          {static_cast<double>(run.count), run.total_wages, run.total_excess});
  print_withholding_lines(s, run.totals);
  s.print.lines_on_page += kTotalsLines;
  finish_page(s);
}

}  // namespace

bool run_quarter_start_screen(State& s, int title_colour, std::string_view title,
                              std::string_view answer_line, int* quarter) {
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.colour(3, 0);
  draw_box(s, 4, 25, 30, 3);
  s.con.colour(title_colour, 0);
  print_at(s, 5, 27, title);
  s.con.colour(3, 0);
  draw_box(s, 8, 23, 34, 4);
  print_at(s, 9, 27, "QUARTER NO.");
  print_at(s, 10, 27, "DATE OF REPORT:");
  draw_box(s, 13, 23, 34, 4);
  print_at(s, 14, 25, answer_line);
  print_at(s, 15, 28, "OR ` C ' TO CANCEL:");

  PromptField& q = s.prompts.define(1, 9, 45, 1, "N");
  q.link_right = 2;
  q.link_down = 2;
  PromptField& date = s.prompts.define(2, 10, 45, 8, "A");
  date.link_left = 1;
  date.link_right = 3;
  date.link_up = 1;
  date.link_down = 3;
  PromptField& answer = s.prompts.define(3, 15, 48, 1, "U");
  answer.link_left = 2;
  answer.link_up = 2;
  run_prompt_fields(s, 3);

  if (s.prompts[3].value == "C") return false;
  // Anything outside 1 to 4 (a huge number included) comes back as 0.
  const double whole = round_to_whole(text_to_number(s.prompts[1].value));
  *quarter = (whole >= 1 && whole <= 4) ? static_cast<int>(whole) : 0;
  return true;
}

QuarterFigures quarter_figures(const QuarterRecords& records, int q, double state_maximum) {
  QuarterFigures f;
  double w = 0;
  for (int i = 1; i <= q; ++i) {
    const Amounts& a = records.quarter[static_cast<size_t>(i)];
    w = (a.regular_pay + w) + a.premium_pay;
  }
  f.year_wages = w;
  const Amounts& last = records.quarter[static_cast<size_t>(q)];
  if (w < 0.01 || last.premium_pay + last.regular_pay < 0.01) return f;
  double x = w - state_maximum;
  if (x < 0.01) x = 0;
  const double qw = last.premium_pay + last.regular_pay;
  if (qw < x) x = qw;
  f.printed = true;
  f.quarter_wages = qw;
  f.excess = x;
  return f;
}

void print_quarterly_register(State& s) {
  int quarter = 0;
  for (;;) {
    if (!run_quarter_start_screen(s, 6, "QUARTERLY PAYROLL REGISTER",
                                  "PRESS ENTER TO PRINT REPORT ", &quarter)) {
      return;
    }
    if (quarter >= 1 && quarter <= 4) break;
    s.con.beep();
  }

  open_master_files(s);
  if (!walk_first(s)) {
    s.con.beep();
    close_master_files(s);
    return;
  }
  RegisterRun run;
  run.quarter = quarter;
  try {
    print_register(s, run);
  } catch (const PrinterFault& fault) {
    printer_trap_b(s, fault);
  }
  close_master_files(s);
}

}  // namespace quillary
