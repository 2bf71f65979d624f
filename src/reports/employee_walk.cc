// The employee walk of the quarterly and W-2 runs and their quarter-record look-ups.
#include "reports/employee_walk.h"

#include "app/state.h"
#include "platform/console.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// After an entry was reached: read its record as a name record so master_key shows it.
bool read_reached_entry(State& s) {
  if (s.index.index_found != 1) return false;
  s.master_recno = s.index.entry_recno;
  read_name_record(s);
  return true;
}

std::string quarter_key(State& s, const std::string& number, int q) {
  return number + s.quarter_digits[static_cast<size_t>(q)];
}

Amounts amounts_of(const MasterRecord& m) {
  return static_cast<const Amounts&>(m);
}

}  // namespace

bool walk_first(State& s) {
  index_first(s.index);
  return read_reached_entry(s);
}

bool walk_next(State& s) {
  index_next(s.index);
  return read_reached_entry(s);
}

bool at_name_record(const State& s) {
  const std::string& key = s.master.master_key;
  return !key.empty() && key.back() == '!';
}

std::string employee_number_of(const State& s) {
  return s.master.master_key.substr(0, 3);
}

void show_walk_key(State& s, int row, int column) {
  print_at(s.con, row, column, employee_number_of(s));
}

void run_employee_report(State& s, const std::function<void()>& print) {
  open_master_files(s);
  if (!walk_first(s)) {
    s.con.beep();
    close_master_files(s);
    return;
  }
  try {
    print();
  } catch (const PrinterFault& fault) {
    printer_trap_b(s, fault);
  }
  close_master_files(s);
}

void show_progress_label(State& s, int row, int column, int label_colour, int number_colour) {
  s.con.colour(label_colour, kBlack);
  print_at(s.con, row, column, "Processing Employee No. ");
  s.con.colour(number_colour, kBlack);
}

void walk_employees(State& s, int row, int column, const std::function<bool()>& employee) {
  while (s.index.index_found == 1) {
    show_walk_key(s, row, column);
    const bool advance = !at_name_record(s) || employee();
    if (advance && s.index.index_found == 1) walk_next(s);
  }
}

QuarterRecords find_quarter_records(State& s, int last_quarter) {
  QuarterRecords result;
  const std::string number = employee_number_of(s);
  const std::string name_key = s.index.found_key;
  for (int q = 1; q <= last_quarter; ++q) {
    const std::string key = quarter_key(s, number, q);
    if (!index_find(s.index, key)) break;
    s.master_recno = s.index.entry_recno;
    read_quarter_record(s);
    if (s.master.master_key != key) break;
    result.quarter[static_cast<size_t>(q)] = amounts_of(s.master);
    result.found = q;
  }
  if (result.found < last_quarter) {
    // A failed find leaves index_found at 0, which would end the walk here: stand on
    // the name entry again so that next goes on from it.
    index_find(s.index, name_key);
  }
  return result;
}

QuarterRecords next_quarter_records(State& s, int last_quarter) {
  QuarterRecords result;
  const std::string number = employee_number_of(s);
  for (int q = 1; q <= last_quarter; ++q) {
    if (!index_next(s.index)) break;
    const std::string key = quarter_key(s, number, q);
    if (s.index.found_key != key) {
      // Another employee's entry (or one that does not belong to this employee): it is
      // the walk's next entry, not a quarter record of this one.
      read_reached_entry(s);
      result.stopped_on_other_entry = true;
      break;
    }
    s.master_recno = s.index.entry_recno;
    read_quarter_record(s);
    if (s.master.master_key != key) break;
    result.quarter[static_cast<size_t>(q)] = amounts_of(s.master);
    result.found = q;
  }
  return result;
}

}  // namespace quillary
