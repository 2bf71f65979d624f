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

void print_employee(ReportPrinter& p, const MasterRecord& m) {
  print_report_line_using(p, kEmployeeLine1,
                          {std::string_view(m.master_key).substr(0, 3), m.ssn, m.employee_name});
  print_report_line_using(p, kEmployeeLine2, {m.employee_address, m.employee_city_state_zip});
  print_line_end(p);
}

// Steps over quarter-record entries to the next name record; false at the end.
bool next_name_record(PayrollFiles& f) {
  for (;;) {
    if (!index_next(f.index)) return false;
    read_indexed_name_record(f);
    if (!f.master.master_key.empty() && f.master.master_key.back() == '!') {
      prefetch_next_employee(f);
      return true;
    }
  }
}

// REQUIRES: the index stands on its first entry.
void print_listing(PayrollFiles& f, ReportPrinter& p) {
  page_heading(p, f.clock);
  // Each entry's record is read once: the first here, every later one where
  // next_name_record steps onto it.
  read_indexed_name_record(f);
  int count = 0;
  do {
    ++count;
    print_employee(p, f.master);
    p.lines_on_page += kEmployeeLines;
    if (p.lines_on_page > kLastLineOfEntries) {
      finish_page(p);
      page_heading(p, f.clock);
    }
  } while (next_name_record(f));
  print_report_line(p, kWideRule);
  print_line_end(p);
  print_report_line_using(p, kTotalLine, {static_cast<double>(count)});
  p.lines_on_page += kTotalLines;
  finish_page(p);
}

}  // namespace

void print_name_listing(Desk& d, ReportPrinter& p) {
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kCyan, kBlack);
  print_at(d.con, 12, 24, "Listing Master File Accounts...");
  open_master_files(d);
  if (!index_first(d.index)) {
    close_master_files(d);
    d.con.beep();
    return;
  }
  try {
    print_listing(d, p);
    end_print_run(p);
  } catch (const PrinterFault& fault) {
    abandon_print_run(p);
    printer_fault_in_master_run(d, fault);
  }
  close_master_files(d);
}

}  // namespace quillary
