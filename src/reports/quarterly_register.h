// Main-menu choice 8: prints the quarterly payroll register, and the pieces the
// quarterly forms share with it: the start screen and the quarter's wage and excess
// figures of one employee.
#pragma once

#include <string_view>

#include "reports/employee_walk.h"

namespace quillary {

struct Desk;
class PayrollStore;
struct ReportPrinter;

void print_quarterly_register(PayrollStore& store, ReportPrinter& p, Desk& d);

// Draws the quarterly start screen (title in title_colour, the first line of the answer
// box as given) and runs its three prompt fields: 1 quarter, 2 date of report, 3
// answer. Returns false when the answer is "C" (the run is cancelled). Otherwise
// *quarter is the quarter entry read as a whole number, or 0 when that is not 1 to 4.
bool run_quarter_start_screen(Desk& d, int title_colour, std::string_view title,
                              std::string_view answer_line, int* quarter);

// One employee's figures for quarter q against the yearly state maximum.
struct QuarterFigures {
  bool printed = false;      // wages in the quarter and in the year of at least 0.01
  double year_wages = 0;     // w: regular + premium over quarters 1 to q
  double quarter_wages = 0;  // qw: regular + premium of quarter q
  double excess = 0;         // x: the part above the maximum, never more than qw
};
// REQUIRES: e.quarters_found >= q (all quarters 1 to q present).
QuarterFigures quarter_figures(const Employee& e, int q, double state_maximum);

}  // namespace quillary
