// The employee listing: every employee in index key order (that is, by employee
// number), three lines each, with the employee count at the end. The walk goes through
// the index with first and next and picks the entries whose record is a name record;
// the quarter-record entries between them are stepped over.
#include "reports/name_listing.h"

#include <string_view>

#include "platform/console.h"
#include "reports/printing.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

constexpr const char* kTitle = "                   * * *  EMPLOYEE LISTING  * * *             ";
constexpr const char* kHeading1 = "EMP#   SOCIAL-SEC-NO   NAME";
constexpr const char* kHeading2 = "                       ADDRESS                 CITY-STATE-ZIP";
const PrintTemplate kEmployeeLine1{" \\ \\    \\         \\    \\                  \\"};
const PrintTemplate kEmployeeLine2{
    "                       \\                  \\    \\                       \\"};
const PrintTemplate kTotalLine{"        TOTAL EMPLOYEES #####"};

constexpr int kHeadingLines = 8;
constexpr int kEmployeeLines = 3;
constexpr int kTotalLines = 3;
// After an employee, a new page starts once more lines than this are used.
constexpr int kLastLineOfEntries = 60;

void page_heading(ReportPrinter& p, const Clock& clock) {
  print_report_line(p, "   ");
  print_line_end(p);
  print_report_line(p, kWideRule);
  print_text(p, kTitle);
  print_report_line(p, report_date(clock));
  print_report_line(p, kHeading1);
  print_report_line(p, kHeading2);
  print_report_line(p, kWideRule);
  print_line_end(p);
  p.lines_on_page = kHeadingLines;
}

void print_employee(ReportPrinter& p, const EmployeeNameView& e) {
  print_report_line_using(p, kEmployeeLine1, {e.number, e.ssn, e.name});
  print_report_line_using(p, kEmployeeLine2, {e.address, e.city_state_zip});
  print_line_end(p);
}

// REQUIRES: the walk stands on the index's first entry.
void print_listing(PayrollStore& store, ReportPrinter& p) {
  page_heading(p, store.clock());
  int count = 0;
  store.walk_employee_names([&](const EmployeeNameView& e) {
    ++count;
    print_employee(p, e);
    p.lines_on_page += kEmployeeLines;
    if (p.lines_on_page > kLastLineOfEntries) {
      finish_page(p);
      page_heading(p, store.clock());
    }
  });
  print_report_line(p, kWideRule);
  print_line_end(p);
  print_report_line_using(p, kTotalLine, {static_cast<double>(count)});
  p.lines_on_page += kTotalLines;
  finish_page(p);
}

}  // namespace

void print_name_listing(PayrollStore& store, ReportPrinter& p, Desk& d) {
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kCyan, kBlack);
  print_at(d.con, 12, 24, "Listing Master File Accounts...");
  open_employees(d, store);
  if (!store.start_employee_names()) {
    store.close_employees();
    d.con.beep();
    return;
  }
  try {
    print_listing(store, p);
    end_print_run(p);
  } catch (const PrinterFault& fault) {
    abandon_print_run(p);
    printer_fault_in_master_run(d.con, store, fault);
  }
  store.close_employees();
}

}  // namespace quillary
