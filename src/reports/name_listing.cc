// The employee listing: every employee in index key order (that is, by employee
// number), three lines each, with the employee count at the end. The walk goes through
// the index with first and next and picks the entries whose record is a name record;
// the quarter-record entries between them are stepped over.
#include "reports/name_listing.h"

#include <string_view>

#include "app/state.h"
#include "platform/console.h"
#include "reports/printing.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

constexpr const char* kTitle = "                   * * *  EMPLOYEE LISTING  * * *             ";
constexpr const char* kHeading1 = "EMP#   SOCIAL-SEC-NO   NAME";
constexpr const char* kHeading2 = "                       ADDRESS                 CITY-STATE-ZIP";
constexpr const char* kEmployeeLine1 = " \\ \\    \\         \\    \\                  \\";
constexpr const char* kEmployeeLine2 =
    "                       \\                  \\    \\                       \\";
constexpr const char* kTotalLine = "        TOTAL EMPLOYEES #####";

constexpr int kHeadingLines = 8;
constexpr int kEmployeeLines = 3;
constexpr int kTotalLines = 3;
// After an employee, a new page starts once more lines than this are used.
constexpr int kLastLineOfEntries = 60;

void page_heading(State& s) {
  print_report_line(s.print, "   ");
  print_line_end(s.print);
  print_report_line(s.print, kWideRule);
  print_text(s.print, kTitle);
  print_report_line(s.print, report_date(s.clock));
  print_report_line(s.print, kHeading1);
  print_report_line(s.print, kHeading2);
  print_report_line(s.print, kWideRule);
  print_line_end(s.print);
  s.print.lines_on_page = kHeadingLines;
}

void print_employee(State& s) {
  const MasterRecord& m = s.master;
  print_using(s.print, kEmployeeLine1, {m.master_key.substr(0, 3), m.ssn, m.employee_name});
  print_line_end(s.print);
  print_using(s.print, kEmployeeLine2, {m.employee_address, m.employee_city_state_zip});
  print_line_end(s.print);
  print_line_end(s.print);
}

// Steps over quarter-record entries to the next name record; false at the end.
bool next_name_record(State& s) {
  for (;;) {
    if (!index_next(s.index)) return false;
    s.master_recno = s.index.entry_recno;
    read_name_record(s);
    if (!s.master.master_key.empty() && s.master.master_key.back() == '!') return true;
  }
}

void print_listing(State& s) {
  page_heading(s);
  int count = 0;
  do {
    s.master_recno = s.index.entry_recno;
    read_name_record(s);
    ++count;
    print_employee(s);
    s.print.lines_on_page += kEmployeeLines;
    if (s.print.lines_on_page > kLastLineOfEntries) {
      finish_page(s.print);
      page_heading(s);
    }
  } while (next_name_record(s));
  print_report_line(s.print, kWideRule);
  print_line_end(s.print);
  print_using(s.print, kTotalLine, {static_cast<double>(count)});
  print_line_end(s.print);
  s.print.lines_on_page += kTotalLines;
  finish_page(s.print);
}

}  // namespace

void print_name_listing(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kCyan, kBlack);
  print_at(s.con, 12, 24, "Listing Master File Accounts...");
  open_master_files(s);
  if (!index_first(s.index)) {
    close_master_files(s);
    s.con.beep();
    return;
  }
  try {
    print_listing(s);
  } catch (const PrinterFault& fault) {
    printer_trap_b(s, fault);
  }
  close_master_files(s);
}

}  // namespace quillary
