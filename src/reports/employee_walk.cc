/*
 * Frames a printed run over the employees: run_employee_report opens the files and finds the first
 * entry, then hands over to the caller's print, within which walk_employees can go on from that
 * entry and write each number where show_progress_label left the colour set.
 */
#include "reports/employee_walk.h"

#include "platform/console.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

void run_employee_report(Desk& d, PayrollStore& store, ReportPrinter& p,
                         const std::function<void()>& print) {
  open_employees(d, store);
  if (!store.start_employee_walk()) {
    d.con.beep();
    store.close_employees();
    return;
  }
  try {
    print();
    // Inside the try because ending the run can raise a printer fault as well.
    end_print_run(p);
  } catch (const PrinterFault& fault) {
    abandon_print_run(p);
    printer_fault_in_master_run(d.con, store, fault);
  }
  store.close_employees();
}

void show_progress_label(Desk& d, int row, int column, int label_colour, int number_colour) {
  d.con.colour(label_colour, kBlack);
  print_at(d.con, row, column, "Processing Employee No. ");
  d.con.colour(number_colour, kBlack);
}

void walk_employees(Desk& d, PayrollStore& store, QuarterLookup how, int last_quarter, int row,
                    int column, const std::function<void(const Employee& e)>& employee) {
  store.walk_employees(
      how, last_quarter, [&](std::string_view number) { print_at(d.con, row, column, number); },
      employee);
}

}  // namespace quillary
