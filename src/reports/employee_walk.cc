// The employee walk of the quarterly and W-2 runs and their quarter-record look-ups.
#include "reports/employee_walk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// After an entry was reached: read its record as a name record so master_key shows it.
bool read_reached_entry(PayrollFiles& f) {
  if (f.index.index_found != 1) return false;
  read_indexed_name_record(f);
  if (at_name_record(f)) prefetch_next_employee(f);
  return true;
}

// The employee number of the current master_key (its first three characters).
std::string_view number_in(const PayrollFiles& f) {
  return std::string_view(f.master.master_key).substr(0, 3);
}

// Whether key is the employee's number followed by quarter q's digit (the key that
// find_quarter_records looks up), compared in place.
bool is_quarter_key(const PayrollFiles& f, std::string_view number, int q, std::string_view key) {
  const std::string& digit = f.quarter_digits[static_cast<size_t>(q)];
  return key.size() == number.size() + digit.size() && key.starts_with(number) &&
         key.ends_with(digit);
}

Amounts amounts_of(const MasterRecord& m) {
  return static_cast<const Amounts&>(m);
}

// The quarter entries that follow the current entry in the index leaf's copy, taken in
// one step while they are the employee's quarters 1, 2 ... last_quarter in turn: with
// command G as find_quarter_records' finds take them, with N as next_quarter_records'
// nexts do; their amounts go into result, the last one's into the MasterRecord too, as
// its read would leave it. Returns how many were taken.
int take_quarters_ahead(PayrollFiles& f, char command, int last_quarter, QuarterRecords& result) {
  if (command == 'G' && !f.index.finds_follow_cursor()) return 0;
  std::array<KeyedIndex::EntryAhead, 4> ahead;
  const int n = f.index.entries_after_cursor(ahead.data(), std::min(last_quarter, 4));
  // The quarter keys are four bytes long (a three-character number and a digit): each
  // is compared as one number, made in a register (a key put together in memory byte by
  // byte would stall its load).
  const std::string_view number = number_in(f);
  if (n == 0 || number.size() != 3) return 0;
  // As key_prefix4 reads a key: its first byte highest.
  const uint32_t number_bytes = static_cast<uint32_t>(static_cast<uint8_t>(number[0])) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(number[1])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(number[2])) << 8;
  int taken = 0;
  for (; taken < n; ++taken) {
    const std::string& digit = f.quarter_digits[static_cast<size_t>(taken + 1)];
    const std::string_view entry = ahead[static_cast<size_t>(taken)].key;
    if (digit.size() != 1 || entry.size() != 4) break;
    if (key_prefix4(entry.data()) != (number_bytes | static_cast<uint8_t>(digit[0]))) break;
  }
  if (taken == 0) return 0;
  f.index.take_after_cursor(command, taken);
  for (int q = 1; q <= taken; ++q) {
    const KeyedIndex::EntryAhead& entry = ahead[static_cast<size_t>(q - 1)];
    read_entry_quarter_amounts(f, entry.recno, entry.key, result.quarter[static_cast<size_t>(q)]);
  }
  f.master.master_key.assign(ahead[static_cast<size_t>(taken - 1)].key);
  static_cast<Amounts&>(f.master) = result.quarter[static_cast<size_t>(taken)];
  result.found = taken;
  return taken;
}

void start_quarter_records(QuarterRecords& records) {
  records.found = 0;
  records.stopped_on_other_entry = false;
}

// The quarters after the last one found were left by the employee before.
void clear_quarters_not_found(QuarterRecords& records) {
  for (size_t q = static_cast<size_t>(records.found) + 1; q < records.quarter.size(); ++q) {
    records.quarter[q].clear();
  }
}

}  // namespace

bool walk_first(PayrollFiles& f) {
  index_first(f.index);
  return read_reached_entry(f);
}

bool walk_next(PayrollFiles& f) {
  index_next(f.index);
  return read_reached_entry(f);
}

bool at_name_record(const PayrollFiles& f) {
  const std::string& key = f.master.master_key;
  return !key.empty() && key.back() == '!';
}

std::string employee_number_of(const PayrollFiles& f) {
  return std::string(number_in(f));
}

namespace {
// Copies a text of the name record, which has its field's width as the record gives it:
// in place, in a move of that fixed size, once the copy has that length too.
template <size_t kWidth>
void keep_text(std::string& kept, const std::string& text) {
  if (kept.size() == kWidth && text.size() == kWidth) {
    std::memcpy(kept.data(), text.data(), kWidth);
  } else {
    kept.assign(text);
  }
}
}  // namespace

void keep_employee_texts(const PayrollFiles& f, EmployeeTexts& texts) {
  const MasterRecord& m = f.master;
  texts.number.assign(m.master_key, 0, 3);
  keep_text<kSsnWidth>(texts.ssn, m.ssn);
  keep_text<kEmployeeNameWidth>(texts.name, m.employee_name);
  keep_text<kEmployeeAddressWidth>(texts.address, m.employee_address);
  keep_text<kEmployeeCityWidth>(texts.city, m.employee_city_state_zip);
}

void show_walk_key(Desk& d, int row, int column) {
  print_at(d.con, row, column, std::string_view(d.master.master_key).substr(0, 3));
}

void run_employee_report(Desk& d, ReportPrinter& p, const std::function<void()>& print) {
  open_master_files(d);
  if (!walk_first(d)) {
    d.con.beep();
    close_master_files(d);
    return;
  }
  try {
    print();
    end_print_run(p);
  } catch (const PrinterFault& fault) {
    abandon_print_run(p);
    printer_fault_in_master_run(d, fault);
  }
  close_master_files(d);
}

void show_progress_label(Desk& d, int row, int column, int label_colour, int number_colour) {
  d.con.colour(label_colour, kBlack);
  print_at(d.con, row, column, "Processing Employee No. ");
  d.con.colour(number_colour, kBlack);
}

void walk_employees(Desk& d, int row, int column, const std::function<bool()>& employee) {
  while (d.index.index_found == 1) {
    show_walk_key(d, row, column);
    const bool advance = !at_name_record(d) || employee();
    if (advance && d.index.index_found == 1) walk_next(d);
  }
}

void find_quarter_records(PayrollFiles& f, int last_quarter, QuarterRecords& result) {
  start_quarter_records(result);
  // The finds and reads below change found_key and master_key: the name entry's key is
  // kept, and the number stays at the front of each quarter's key.
  const std::string name_key = f.index.found_key;
  std::string key(number_in(f));
  const size_t number_size = key.size();
  // They mostly follow the name entry in its leaf.
  const int taken = take_quarters_ahead(f, 'G', last_quarter, result);
  for (int q = taken + 1; q <= last_quarter; ++q) {
    key.resize(number_size);
    key += f.quarter_digits[static_cast<size_t>(q)];
    if (!index_find(f.index, key)) break;
    read_indexed_quarter_record(f);
    result.quarter[static_cast<size_t>(q)] = amounts_of(f.master);
    result.found = q;
  }
  if (result.found < last_quarter) {
    // A failed find leaves index_found at 0, which would end the walk here: stand on
    // the name entry again so that next goes on from it.
    index_find(f.index, name_key);
  }
  clear_quarters_not_found(result);
}

void next_quarter_records(PayrollFiles& f, int last_quarter, QuarterRecords& result) {
  start_quarter_records(result);
  const std::string number(number_in(f));  // master_key changes with each record read
  const int taken =
      f.index.index_found == 1 ? take_quarters_ahead(f, 'N', last_quarter, result) : 0;
  for (int q = taken + 1; q <= last_quarter; ++q) {
    if (!index_next(f.index)) break;
    if (!is_quarter_key(f, number, q, f.index.found_key)) {
      // Another employee's entry (or one that does not belong to this employee): it is
      // the walk's next entry, not a quarter record of this one.
      read_reached_entry(f);
      result.stopped_on_other_entry = true;
      break;
    }
    read_indexed_quarter_record(f);
    result.quarter[static_cast<size_t>(q)] = amounts_of(f.master);
    result.found = q;
  }
  clear_quarters_not_found(result);
}

}  // namespace quillary
