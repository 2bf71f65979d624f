// Walking the employees of the master file through the keyed index, as the quarterly and
// W-2 runs do: index command first, then next, picking the entries whose record is a
// name record (key ending in "!") and looking up each employee's quarter records in
// between; the frame of such a run (files, empty index, printer trap) and its progress
// line on the screen. Also the few report-line helpers these runs share.
//
// The engine has a single cursor, so a look-up of quarter records moves the walk. The
// helpers below leave the cursor where the walk can go on with next without skipping or
// repeating an employee, also when a quarter record is missing (a file from an earlier
// version, or an employee whose addition was cut short by the capacity limit).
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "data/master_file.h"
#include "reports/printing.h"

namespace quillary {

struct Desk;
struct PayrollFiles;

// REQUIRES: the master files are open.
// Index command first; when an entry is reached, master_recno = entry_recno and the
// record is read as a name record, so master_key shows it. Returns index_found == 1.
bool walk_first(PayrollFiles& f);
// Index command next, with the same read. Returns index_found == 1.
bool walk_next(PayrollFiles& f);
// True when the current master_key is that of a name record (ends in "!").
bool at_name_record(const PayrollFiles& f);
// The employee number: the first three characters of master_key.
std::string employee_number_of(const PayrollFiles& f);

// The texts of the current employee's name record that a run prints after looking up
// the quarter records (which read other records into master). A run keeps one of these
// for all its employees, so that the strings keep their room from one to the next.
struct EmployeeTexts {
  std::string number;  // the employee number
  std::string ssn;
  std::string name;
  std::string address;
  std::string city;  // city, state and zip
};
// Copies the texts of the name record in master (its number from master_key).
void keep_employee_texts(const PayrollFiles& f, EmployeeTexts& texts);
// Shows the first three characters of master_key at (row, column) in the current colour.
void show_walk_key(Desk& d, int row, int column);

// The frame of a printed run over the employees: opens the master files and takes the
// first index entry. With none, beeps and closes the files. Otherwise calls print with
// the walk on that entry and ends the print run on p, sends a printer fault out of
// either to the master run's printer trap (the printer let go first) and closes the files.
void run_employee_report(Desk& d, ReportPrinter& p, const std::function<void()>& print);

// Shows "Processing Employee No. " at (row, column) in colour label_colour on 0, then
// leaves the colour at number_colour on 0 for the numbers walk_employees shows after it.
inline constexpr int kProgressNumberOffset = 24;
void show_progress_label(Desk& d, int row, int column, int label_colour, int number_colour);

// From the current entry to the end of the index: shows each entry's employee number at
// (row, column) and calls employee for each name entry. employee returns false when it
// has already made the walk's next entry current (a quarter look-up stopped on it);
// otherwise the walk goes on with next while the index stands on an entry.
void walk_employees(Desk& d, int row, int column, const std::function<bool()>& employee);

// The quarter records of one employee, as far as they were found. A walk keeps one for
// all its employees: each look-up below sets it anew.
struct QuarterRecords {
  int found = 0;                     // quarters 1 to found were found, without a gap
  std::array<Amounts, 5> quarter{};  // indexed by quarter 1 to 4, zero when not found; [0] unused
  // Only from next_quarter_records: the taking stopped on an index entry that is not
  // this employee's next quarter record; that entry is now the walk's current entry.
  bool stopped_on_other_entry = false;
};

// REQUIRES: the walk stands on the employee's name entry (master_key and found_key are
// its keys).
// Finds number + "1" to number + last_quarter (index command find) and reads each as a
// quarter record; stops at the first key the index does not hold (a record that carries
// another key than its entry's is a damaged file: DeviceError). When all were found the cursor
// stands on the last one, so next goes on after it. Otherwise the cursor is put back on the name
// entry (index_found 1), so the walk goes on with the entry after the name record instead of
// ending.
void find_quarter_records(PayrollFiles& f, int last_quarter, QuarterRecords& records);

// REQUIRES: the walk stands on the employee's name entry.
// Takes the index entries that follow the name entry with next as quarter records 1 to
// last_quarter. An entry is taken only when its key is number + the quarter digit (its
// record must carry that key: otherwise DeviceError). When the index ends, index_found is 0. When
// an entry with another key is reached it is not read as a quarter record: it is read as a name
// record and becomes the walk's current entry (stopped_on_other_entry).
void next_quarter_records(PayrollFiles& f, int last_quarter, QuarterRecords& records);

}  // namespace quillary
