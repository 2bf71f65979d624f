// The frame of the printed runs that walk the employees (the quarterly and W-2 runs):
// the files, the empty index, the printer trap, and the progress line on the screen.
// The walk itself is the store's (PayrollStore::walk_employees).
#pragma once

#include <functional>

#include "data/payroll_store.h"
#include "reports/printing.h"

namespace quillary {

struct Desk;

// Opens the employees and stands on the first index entry. With none, beeps and closes
// the files. Otherwise calls print and ends the print run on p, sends a printer fault out
// of either to the master run's printer trap (the printer let go first) and closes the
// files.
void run_employee_report(Desk& d, PayrollStore& store, ReportPrinter& p,
                         const std::function<void()>& print);

// Shows "Processing Employee No. " at (row, column) in colour label_colour on 0, then
// leaves the colour at number_colour on 0 for the numbers the walk shows after it.
inline constexpr int kProgressNumberOffset = 24;
void show_progress_label(Desk& d, int row, int column, int label_colour, int number_colour);

// The store's walk from the current entry to the end, each entry's employee number shown
// at (row, column) on the progress line.
void walk_employees(Desk& d, PayrollStore& store, QuarterLookup how, int last_quarter, int row,
                    int column, const std::function<void(const Employee& e)>& employee);

}  // namespace quillary
