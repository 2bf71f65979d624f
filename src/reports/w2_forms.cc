// The W-2 forms on continuous pre-printed forms: one 22-line form per employee with
// wages in the year, filled from the employer data and the sums of the employee's four
// quarter records, then one form with the employer's totals and the number of forms
// printed. No page completion: each form follows the previous one directly.
#include "reports/w2_forms.h"

#include <array>
#include <string>

#include "platform/console.h"
#include "reports/employee_walk.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

const PrintTemplate kNumberLine{"          \\ \\"};
const PrintTemplate kEmployerIdLine{
    "                                      \\         \\     \\        \\"};
const PrintTemplate kEmployerLineA{"      \\                       \\"};
const PrintTemplate kEmployerLineB{"      \\                          \\"};
const PrintTemplate kAmountsLine{
    "      \\         \\        ######.##        ######.##      ######.##"};
const PrintTemplate kNameLine{"      \\                  \\                ######.##"};
const PrintTemplate kAddressLine{"      \\                  \\"};
const PrintTemplate kCityLine{"      \\                       \\"};
// Serves both the state and the local line: the tax, the wages, then the name of the state or
// locality.
const PrintTemplate kStateLocalLine{
    "                                     ######.##  ######.##  \\     \\"};
const PrintTemplate kTotalFormsLine{"        TOTAL W2 PRINTED  ######"};

constexpr int kProgressRow = 17;
constexpr int kProgressColumn = 25;

// Lines 5 to 8 of every form: the employer's identification, name and address, the same
// on every form of a run, so made once. Each is as long as its template (a text field
// takes its width whatever the text), well short of the last column, so each goes out
// as its template line would.
class EmployerLines {
 public:
  // The lines are formatted here and kept as strings of their own, so a later change to e does not
  // reach them.
  explicit EmployerLines(const EmployerData& e)
      : lines_{format_using(kEmployerIdLine, {e.federal_id, e.state_wh_id}),
               format_using(kEmployerLineA, {e.employer_name}),
               format_using(kEmployerLineA, {e.employer_address}),
               format_using(kEmployerLineB, {e.employer_city_state_zip})} {}
  void print(ReportPrinter& p) const {
    for (const std::string& line : lines_) print_report_line(p, line);
  }

 private:
  std::array<std::string, 4> lines_;
};

struct W2FormsRun {
  explicit W2FormsRun(const EmployerData& e) : employer_lines(e) {}
  EmployerLines employer_lines;
  int forms = 0;
  W2Figures totals;  // local: only the amounts printed on line 19
};

void print_form(ReportPrinter& p, const EmployerData& e, const EmployerLines& employer_lines,
                const W2Form& f);

bool prints_local(double local) {
  return local >= 0.01;
}

// Sums the employee's quarters, prints the form and adds its figures to the run. The loop stops at
// quarters_found; an employee with no quarters has zero wages and gets no form.
void print_employee_form(const Employee& t, const EmployerData& e, ReportPrinter& p,
                         W2FormsRun& run) {
  W2Figures w;
  for (int q = 1; q <= t.quarters_found; ++q) {
    const Amounts& a = t.quarter(q);
    w.wages += a.regular_pay + a.premium_pay;
    w.fica += a.fica;
    w.federal += a.federal_wh;
    w.state += a.state_wh;
    w.local += a.local_wh;
  }
  // Returning here, before the run is touched, keeps run.forms equal to the number of forms
  // printed.
  if (w.wages < 0.01) return;
  const double fica_maximum = e.fica_maximum;
  // Wages subject to FICA stop at the employer's maximum: with a maximum of 50000, wages of 62000
  // give 50000 and wages of 40000 stay 40000. The withheld fica is a plain sum and is not capped.
  w.fica_wages = fica_maximum < w.wages ? fica_maximum : w.wages;

  print_form(p, e, run.employer_lines,
             W2Form{t.number, t.ssn, t.name, t.address, t.city_state_zip, w});

  run.forms += 1;
  run.totals.federal += w.federal;
  run.totals.fica_wages += w.fica_wages;
  run.totals.wages += w.wages;
  run.totals.fica += w.fica;
  run.totals.state += w.state;
  if (prints_local(w.local)) run.totals.local += w.local;
}

void print_totals_form(ReportPrinter& p, const EmployerData& e, const W2FormsRun& run) {
  const W2Figures& t = run.totals;
  print_report_line(p, "   ");
  print_empty_lines(p, 3);
  run.employer_lines.print(p);
  print_empty_lines(p, 2);
  // A blank stands in for the social security number, and below for the name; the text field still
  // takes its full width, which keeps the amounts in their columns.
  print_report_line_using(p, kAmountsLine, {std::string(" "), t.federal, t.wages, t.fica});
  print_empty_lines(p, 1);
  // This is the sum of the capped wages, not a cap on the sum: 62000 and 40000 under a maximum of
  // 50000 give 90000.
  print_report_line_using(p, kNameLine, {std::string(" "), t.fica_wages});
  print_empty_lines(p, 3);
  print_report_line_using(p, kStateLocalLine, {t.state, t.wages, e.state_name});
  print_empty_lines(p, 1);
  if (prints_local(t.local)) {
    print_report_line_using(p, kStateLocalLine, {t.local, t.wages, e.locality_name});
    print_empty_lines(p, 1);
  } else {
    print_empty_lines(p, 3);
  }
  print_report_line_using(p, kTotalFormsLine, {static_cast<double>(run.forms)});
}

// The totals form must come last, since the walk fills run; it is printed even when no employee
// had wages.
void print_forms(PayrollStore& store, ReportPrinter& p, Desk& d, W2FormsRun& run) {
  const EmployerData& employer = store.employer();
  show_progress_label(d, kProgressRow, kProgressColumn, kBrown, kGreen);
  walk_employees(d, store, QuarterLookup::kFind, kQuarters, kProgressRow,
                 kProgressColumn + kProgressNumberOffset,
                 [&](const Employee& e) { print_employee_form(e, employer, p, run); });
  print_totals_form(p, employer, run);
}

void print_form(ReportPrinter& p, const EmployerData& e, const EmployerLines& employer_lines,
                const W2Form& f) {
  const W2Figures& w = f.figures;
  print_report_line(p, "   ");
  print_empty_lines(p, 1);
  print_report_line_using(p, kNumberLine, {f.number});
  print_empty_lines(p, 1);
  employer_lines.print(p);
  print_empty_lines(p, 2);
  print_report_line_using(p, kAmountsLine, {f.ssn, w.federal, w.wages, w.fica});
  print_empty_lines(p, 1);
  print_report_line_using(p, kNameLine, {f.name, w.fica_wages});
  print_empty_lines(p, 1);
  print_report_line_using(p, kAddressLine, {f.address});
  print_report_line_using(p, kCityLine, {f.city});
  print_report_line_using(p, kStateLocalLine, {w.state, w.wages, e.state_name});
  print_empty_lines(p, 1);
  if (prints_local(w.local)) {
    print_report_line_using(p, kStateLocalLine, {w.local, w.wages, e.locality_name});
  } else {
    print_empty_lines(p, 1);
  }
  print_empty_lines(p, 3);
}

}  // namespace

void print_w2_form(ReportPrinter& p, const EmployerData& e, const W2Form& f) {
  print_form(p, e, EmployerLines(e), f);
}

void print_w2_test_form(ReportPrinter& p) {
  // The views in W2Form point into x, which lives until the form is printed. x is as wide as the
  // printer, and each template field takes only its own width of it.
  const std::string x(kPrinterWidth, 'X');
  constexpr double kNines = 999999.99;
  EmployerData e;
  e.federal_id = e.state_wh_id = x;
  e.employer_name = e.employer_address = e.employer_city_state_zip = x;
  e.state_name = e.locality_name = x;
  const W2Figures nines{kNines, kNines, kNines, kNines, kNines, kNines};
  print_w2_form(p, e, W2Form{x, x, x, x, x, nines});
}

void print_w2_forms(PayrollStore& store, ReportPrinter& p, Desk& d) {
  W2FormsRun run(store.employer());
  open_screen(d.con, {kCyan, 5, 25, 30, 3, kRed, 6, 31, "PAYROLL W2 FORMS"});
  d.con.colour(kCyan, kBlack);
  draw_box(d.con, 13, 23, 34, 4);
  print_at(d.con, 14, 25, "INSERT FORMS AND PRESS ENTER");
  print_at(d.con, 15, 28, "OR ` C ' TO CANCEL:");
  // Cancelling comes before the report run is started; any answer but "C", an empty one too, goes
  // on to print.
  if (prompt_one(d.con, d.prompts, 15, 48, 1, "U") == "C") return;

  run_employee_report(d, store, p, [&] { print_forms(store, p, d, run); });
}

}  // namespace quillary
