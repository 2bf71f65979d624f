// The W-2 forms on continuous pre-printed forms: one 22-line form per employee with
// wages in the year, filled from the employer data and the sums of the employee's four
// quarter records, then one form with the employer's totals and the number of forms
// printed. No page completion: each form follows the previous one directly.
#include "reports/w2_forms.h"

#include "app/state.h"
#include "platform/console.h"
#include "reports/employee_walk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

constexpr std::string_view kNumberLine = "          \\ \\";
constexpr std::string_view kEmployerIdLine =
    "                                      \\         \\     \\        \\";
constexpr std::string_view kEmployerLineA = "      \\                       \\";
constexpr std::string_view kEmployerLineB = "      \\                          \\";
constexpr std::string_view kAmountsLine =
    "      \\         \\        ######.##        ######.##      ######.##";
constexpr std::string_view kNameLine = "      \\                  \\                ######.##";
constexpr std::string_view kAddressLine = "      \\                  \\";
constexpr std::string_view kCityLine = "      \\                       \\";
constexpr std::string_view kStateLocalLine =
    "                                     ######.##  ######.##  \\     \\";
constexpr std::string_view kTotalFormsLine = "        TOTAL W2 PRINTED  ######";

constexpr int kProgressRow = 17;
constexpr int kProgressColumn = 25;

// The figures of one form: an employee's sums or the employer's totals.
struct W2Figures {
  double wages = 0;
  double fica_wages = 0;
  double fica = 0;
  double federal = 0;
  double state = 0;
  double local = 0;
};

struct W2FormsRun {
  int forms = 0;
  W2Figures totals;  // local: only the amounts printed on line 19
};

// Lines 5 to 8 of every form: the employer's identification, name and address.
void print_employer_lines(State& s) {
  const EmployerData& e = s.employer;
  print_report_line_using(s.print, kEmployerIdLine, {e.federal_id, e.state_wh_id});
  print_report_line_using(s.print, kEmployerLineA, {e.employer_name});
  print_report_line_using(s.print, kEmployerLineA, {e.employer_address});
  print_report_line_using(s.print, kEmployerLineB, {e.employer_city_state_zip});
}

bool prints_local(double local) {
  return local >= 0.01;
}

// Processes the employee whose name entry is current.
void print_employee_form(State& s, W2FormsRun& run) {
  const std::string ssn = s.master.ssn;
  const std::string name = s.master.employee_name;
  const std::string number = employee_number_of(s);
  const std::string address = s.master.employee_address;
  const std::string city = s.master.employee_city_state_zip;

  const QuarterRecords records = find_quarter_records(s, 4);
  W2Figures f;
  for (int q = 1; q <= records.found; ++q) {
    const Amounts& a = records.quarter[static_cast<size_t>(q)];
    f.wages += a.regular_pay + a.premium_pay;
    f.fica += a.fica;
    f.federal += a.federal_wh;
    f.state += a.state_wh;
    f.local += a.local_wh;
  }
  if (f.wages < 0.01) return;
  const double fica_maximum = s.employer.fica_maximum;
  f.fica_wages = fica_maximum < f.wages ? fica_maximum : f.wages;

  print_report_line(s.print, "   ");
  print_empty_lines(s.print, 1);
  print_report_line_using(s.print, kNumberLine, {number});
  print_empty_lines(s.print, 1);
  print_employer_lines(s);
  print_empty_lines(s.print, 2);
  print_report_line_using(s.print, kAmountsLine, {ssn, f.federal, f.wages, f.fica});
  print_empty_lines(s.print, 1);
  print_report_line_using(s.print, kNameLine, {name, f.fica_wages});
  print_empty_lines(s.print, 1);
  print_report_line_using(s.print, kAddressLine, {address});
  print_report_line_using(s.print, kCityLine, {city});
  print_report_line_using(s.print, kStateLocalLine, {f.state, f.wages, s.employer.state_name});
  print_empty_lines(s.print, 1);
  if (prints_local(f.local)) {
    print_report_line_using(s.print, kStateLocalLine, {f.local, f.wages, s.employer.locality_name});
  } else {
    print_empty_lines(s.print, 1);
  }
  print_empty_lines(s.print, 3);

  run.forms += 1;
  run.totals.federal += f.federal;
  run.totals.fica_wages += f.fica_wages;
  run.totals.wages += f.wages;
  run.totals.fica += f.fica;
  run.totals.state += f.state;
  if (prints_local(f.local)) run.totals.local += f.local;
}

void print_totals_form(State& s, const W2FormsRun& run) {
  const W2Figures& t = run.totals;
  print_report_line(s.print, "   ");
  print_empty_lines(s.print, 3);
  print_employer_lines(s);
  print_empty_lines(s.print, 2);
  print_report_line_using(s.print, kAmountsLine, {std::string(" "), t.federal, t.wages, t.fica});
  print_empty_lines(s.print, 1);
  print_report_line_using(s.print, kNameLine, {std::string(" "), t.fica_wages});
  print_empty_lines(s.print, 3);
  print_report_line_using(s.print, kStateLocalLine, {t.state, t.wages, s.employer.state_name});
  print_empty_lines(s.print, 1);
  if (prints_local(t.local)) {
    print_report_line_using(s.print, kStateLocalLine, {t.local, t.wages, s.employer.locality_name});
    print_empty_lines(s.print, 1);
  } else {
    print_empty_lines(s.print, 3);
  }
  print_report_line_using(s.print, kTotalFormsLine, {static_cast<double>(run.forms)});
}

void print_forms(State& s, W2FormsRun& run) {
  show_progress_label(s, kProgressRow, kProgressColumn, kBrown, kGreen);
  walk_employees(s, kProgressRow, kProgressColumn + kProgressNumberOffset, [&] {
    print_employee_form(s, run);
    return true;
  });
  print_totals_form(s, run);
}

}  // namespace

void print_w2_forms(State& s) {
  W2FormsRun run;
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kCyan, kBlack);
  draw_box(s.con, 5, 25, 30, 3);
  s.con.colour(kRed, kBlack);
  print_at(s.con, 6, 31, "PAYROLL W2 FORMS");
  s.con.colour(kCyan, kBlack);
  draw_box(s.con, 13, 23, 34, 4);
  print_at(s.con, 14, 25, "INSERT FORMS AND PRESS ENTER");
  print_at(s.con, 15, 28, "OR ` C ' TO CANCEL:");
  if (prompt_one(s.con, s.prompts, 15, 48, 1, "U") == "C") return;

  run_employee_report(s, [&] { print_forms(s, run); });
}

}  // namespace quillary
