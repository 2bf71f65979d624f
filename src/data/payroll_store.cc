#include "data/payroll_store.h"

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/backup.h"
#include "data/keyed_index.h"
#include "platform/drive_path.h"
#include "platform/errors.h"

namespace quillary {

namespace {

// The last character of quarter q's keys (1 to 4).
constexpr char quarter_digit(int q) {
  return static_cast<char>('0' + q);
}

// ---- The walk's steps on the working records of the files.

bool at_name_record(const PayrollFiles& f) {
  const std::string& key = f.master.master_key;
  return !key.empty() && key.back() == '!';
}

// The employee number of the current master_key (its first three characters).
std::string_view number_in(const PayrollFiles& f) {
  return std::string_view(f.master.master_key).substr(0, 3);
}

// After an entry was reached: read its record as a name record so master_key shows it.
bool read_reached_entry(PayrollFiles& f) {
  if (f.index.index_found != 1) return false;
  read_indexed_name_record(f);
  if (at_name_record(f)) prefetch_next_employee(f);
  return true;
}

bool walk_first(PayrollFiles& f) {
  index_first(f.index);
  return read_reached_entry(f);
}

bool walk_next(PayrollFiles& f) {
  index_next(f.index);
  return read_reached_entry(f);
}

// Whether key is the employee's number followed by quarter q's digit (the key that
// find_quarters looks up), compared in place.
bool is_quarter_key(std::string_view number, int q, std::string_view key) {
  return key.size() == number.size() + 1 && key.starts_with(number) &&
         key.back() == quarter_digit(q);
}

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

// The texts of the name record in master (its number from master_key).
void keep_name_texts(const PayrollFiles& f, EmployeeName& e) {
  const MasterRecord& m = f.master;
  e.number.assign(m.master_key, 0, 3);
  keep_text<kSsnWidth>(e.ssn, m.ssn);
  keep_text<kEmployeeNameWidth>(e.name, m.employee_name);
  keep_text<kEmployeeAddressWidth>(e.address, m.employee_address);
  keep_text<kEmployeeCityWidth>(e.city_state_zip, m.employee_city_state_zip);
}

// The texts of e into the name record m (its key left as it is).
void put_name_texts(const EmployeeName& e, MasterRecord& m) {
  m.ssn = e.ssn;
  m.employee_name = e.name;
  m.employee_address = e.address;
  m.employee_city_state_zip = e.city_state_zip;
}

// The quarter records looked up for the employee of a walk, and whether the look-up
// stopped on an index entry that is not the employee's next quarter record (then that
// entry is the walk's current entry).
struct QuarterLookupResult {
  bool stopped_on_other_entry = false;
};

// The quarter entries that follow the current entry in the index leaf's copy, taken in
// one step while they are the employee's quarters 1, 2 ... last_quarter in turn: with
// command G as find_quarters' finds take them, with N as following_quarters' nexts do;
// their amounts go into e, the last one's into the MasterRecord too, as its read would
// leave it. Returns how many were taken.
int take_quarters_ahead(PayrollFiles& f, char command, int last_quarter, Employee& e) {
  if (command == 'G' && !f.index.finds_follow_cursor()) return 0;
  std::array<KeyedIndex::EntryAhead, kQuarters> ahead;
  const int n = f.index.entries_after_cursor(ahead.data(), std::min(last_quarter, kQuarters));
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
    const std::string_view entry = ahead[static_cast<size_t>(taken)].key;
    if (entry.size() != 4) break;
    if (key_prefix4(entry.data()) !=
        (number_bytes | static_cast<uint8_t>(quarter_digit(taken + 1)))) {
      break;
    }
  }
  if (taken == 0) return 0;
  f.index.take_after_cursor(command, taken);
  for (int q = 1; q <= taken; ++q) {
    const KeyedIndex::EntryAhead& entry = ahead[static_cast<size_t>(q - 1)];
    read_entry_quarter_amounts(f, entry.recno, entry.key, e.quarter(q));
  }
  f.master.master_key.assign(ahead[static_cast<size_t>(taken - 1)].key);
  static_cast<Amounts&>(f.master) = e.quarter(taken);
  e.quarters_found = taken;
  return taken;
}

// The quarters after the last one found were left by the employee before.
void clear_quarters_not_found(Employee& e) {
  for (int q = e.quarters_found + 1; q <= kQuarters; ++q) e.quarter(q).clear();
}

// REQUIRES: the walk stands on the employee's name entry (master_key and found_key are
// its keys).
// Finds number + "1" to number + last_quarter and reads each as a quarter record; stops
// at the first key the index does not hold (a record that carries another key than its
// entry's is a damaged file: DeviceError). When all were found the cursor stands on the
// last one, so next goes on after it. Otherwise the cursor is put back on the name entry
// (index_found 1), so the walk goes on with the entry after the name record instead of
// ending.
void find_quarters(PayrollFiles& f, int last_quarter, Employee& e) {
  e.quarters_found = 0;
  // The finds and reads below change found_key and master_key: the name entry's key is
  // kept, and the number stays at the front of each quarter's key.
  const std::string name_key = f.index.found_key;
  std::string key(number_in(f));
  const size_t number_size = key.size();
  // They mostly follow the name entry in its leaf.
  const int taken = take_quarters_ahead(f, 'G', last_quarter, e);
  for (int q = taken + 1; q <= last_quarter; ++q) {
    key.resize(number_size);
    key += quarter_digit(q);
    if (!index_find(f.index, key)) break;
    read_indexed_quarter_record(f);
    e.quarter(q) = static_cast<const Amounts&>(f.master);
    e.quarters_found = q;
  }
  if (e.quarters_found < last_quarter) {
    // A failed find leaves index_found at 0, which would end the walk here: stand on
    // the name entry again so that next goes on from it.
    index_find(f.index, name_key);
  }
  clear_quarters_not_found(e);
}

// REQUIRES: the walk stands on the employee's name entry.
// Takes the index entries that follow the name entry with next as quarter records 1 to
// last_quarter. An entry is taken only when its key is number + the quarter digit (its
// record must carry that key: otherwise DeviceError). When the index ends, index_found
// is 0. When an entry with another key is reached it is not read as a quarter record: it
// is read as a name record and becomes the walk's current entry.
QuarterLookupResult following_quarters(PayrollFiles& f, int last_quarter, Employee& e) {
  QuarterLookupResult result;
  e.quarters_found = 0;
  const std::string number(number_in(f));  // master_key changes with each record read
  const int taken = f.index.index_found == 1 ? take_quarters_ahead(f, 'N', last_quarter, e) : 0;
  for (int q = taken + 1; q <= last_quarter; ++q) {
    if (!index_next(f.index)) break;
    if (!is_quarter_key(number, q, f.index.found_key)) {
      // Another employee's entry (or one that does not belong to this employee): it is
      // the walk's next entry, not a quarter record of this one.
      read_reached_entry(f);
      result.stopped_on_other_entry = true;
      break;
    }
    read_indexed_quarter_record(f);
    e.quarter(q) = static_cast<const Amounts&>(f.master);
    e.quarters_found = q;
  }
  clear_quarters_not_found(e);
  return result;
}

std::string name_key_of(std::string_view number) {
  std::string key(number);
  key.push_back('!');
  return key;
}

}  // namespace

// Where the employees posted so far have their name records, by employee number: while
// one transaction is posted, the processor is asked for the records of the next one's
// employee (the name record and the four quarter records after it), which it would
// otherwise wait for, a random employee per transaction. A hint only: an employee met
// for the first time, or a slot another one took, costs no more than the hint.
class PayrollStore::PostingHints {
 public:
  void remember(std::string_view number, int name_recno) {
    const uint32_t key = key_of(number.data());
    slots_[slot_of(key)] = Slot{key, name_recno};
  }
  // For transaction record trans_recno, when the pager has it.
  void prefetch_for(const PayrollFiles& f, int trans_recno) const {
    const uint8_t* const record = f.trans_file.cached_view(trans_recno);
    if (record == nullptr) return;
    const uint32_t key = key_of(reinterpret_cast<const char*>(record));
    const Slot& slot = slots_[slot_of(key)];
    if (slot.key == key) f.master_file.prefetch(slot.recno, kEmployeeRecords);
  }

 private:
  static constexpr int kSlotBits = 14;
  struct Slot {
    uint32_t key = 0;  // 0: empty
    int recno = 0;
  };
  // The number's three bytes, and a fourth that makes the key never 0.
  static uint32_t key_of(const char* number) {
    return static_cast<uint32_t>(static_cast<unsigned char>(number[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(number[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(number[2])) << 16 | 1u << 24;
  }
  static size_t slot_of(uint32_t key) { return (key * 2654435769u) >> (32 - kSlotBits); }
  std::vector<Slot> slots_ = std::vector<Slot>(size_t{1} << kSlotBits);
};

PayrollStore::PayrollStore(PayrollFiles& files) : f_(files) {
  posting_.kind = HistoryKind::kPosting;
}

PayrollStore::~PayrollStore() = default;

void PayrollStore::describe(HistoryKind kind, std::string_view employee, int trans_recno) {
  HistoryOperation operation;
  operation.kind = kind;
  operation.employee.assign(employee.substr(0, 3));
  operation.trans_recno = trans_recno;
  f_.history.note(operation);
}

void PayrollStore::back_up_before(const std::string& kind) {
  back_up_data_files(f_, kind);
}

void PayrollStore::store_employer(const EmployerData& e) {
  f_.employer = e;
  store_employer_data(f_);
}

// ---- Employees.

bool PayrollStore::has_employee(std::string_view number) {
  return index_find(f_.index, name_key_of(number));
}

std::optional<EmployeeName> PayrollStore::find_employee_name(std::string_view number) {
  if (!has_employee(number)) return std::nullopt;
  read_indexed_name_record(f_);
  EmployeeName e;
  keep_name_texts(f_, e);
  return e;
}

std::optional<Employee> PayrollStore::find_employee(std::string_view number) {
  if (!has_employee(number)) return std::nullopt;
  read_indexed_name_record(f_);
  Employee e;
  keep_name_texts(f_, e);
  find_quarters(f_, kQuarters, e);
  return e;
}

bool PayrollStore::add_employee(const EmployeeName& e) {
  // All five records must fit, or none is written: an employee without its quarter
  // records could never be posted to.
  if (!has_room_for_employees(1)) return false;
  MasterRecord& m = f_.master;
  m.master_key = name_key_of(e.number);
  put_name_texts(e, m);
  describe(HistoryKind::kEmployeeAdded, e.number);
  take_master_record(f_);
  index_insert(f_.index, m.master_key, f_.master_recno);
  write_name_record(f_);
  clear_amounts(m);
  for (int q = 1; q <= kQuarters; ++q) {
    take_master_record(f_);
    m.master_key = e.number + quarter_digit(q);
    index_insert(f_.index, m.master_key, f_.master_recno);
    write_quarter_record(f_);
  }
  return true;
}

void PayrollStore::change_employee(const EmployeeName& e) {
  if (!has_employee(e.number)) {
    throw DeviceError{error_code::kDeviceIo, f_.index_file_name + ": " + e.number + "! vanished"};
  }
  read_indexed_name_record(f_);
  put_name_texts(e, f_.master);
  describe(HistoryKind::kEmployeeChanged, e.number);
  write_name_record(f_);
}

void PayrollStore::delete_employee(std::string_view number) {
  // Only index entries go: the entry records the name record as it stands, unchanged.
  describe(HistoryKind::kEmployeeDeleted, number);
  index_remove(f_.index, name_key_of(number));
  for (int q = 1; q <= kQuarters; ++q) {
    index_remove(f_.index, std::string(number) + quarter_digit(q));
  }
}

// ---- Walks.

bool PayrollStore::start_employee_names() {
  return index_first(f_.index);
}

void PayrollStore::walk_employee_names(
    const std::function<void(const EmployeeNameView& e)>& employee) {
  // Each entry's record is read once.
  read_indexed_name_record(f_);
  const MasterRecord& m = f_.master;
  for (;;) {
    employee(EmployeeNameView{std::string_view(m.master_key).substr(0, 3), m.ssn, m.employee_name,
                              m.employee_address, m.employee_city_state_zip});
    for (;;) {
      if (!index_next(f_.index)) return;
      read_indexed_name_record(f_);
      if (at_name_record(f_)) break;
    }
    prefetch_next_employee(f_);
  }
}

bool PayrollStore::start_employee_walk() {
  return walk_first(f_);
}

void PayrollStore::walk_employees(QuarterLookup how, int last_quarter,
                                  const std::function<void(std::string_view number)>& entry,
                                  const std::function<void(const Employee& e)>& employee) {
  while (f_.index.index_found == 1) {
    entry(number_in(f_));
    bool advance = true;
    if (at_name_record(f_)) {
      keep_name_texts(f_, walked_);
      if (how == QuarterLookup::kFind) {
        find_quarters(f_, last_quarter, walked_);
      } else if (following_quarters(f_, last_quarter, walked_).stopped_on_other_entry) {
        advance = false;
      }
      employee(walked_);
    }
    if (advance && f_.index.index_found == 1) walk_next(f_);
  }
}

bool PayrollStore::reset_year_to_date() {
  // The first data record of the master file; record 1 is a placeholder.
  constexpr int kFirstDataRecord = 2;
  if (f_.master_count < kFirstDataRecord) return false;
  // The reset closes the history's year (the clock's: year 0).
  HistoryOperation reset;
  reset.kind = HistoryKind::kYearEndReset;
  f_.history.note(reset);
  for (int r = kFirstDataRecord; r <= f_.master_count; ++r) {
    f_.master_recno = r;
    read_quarter_record(f_);
    if (at_name_record(f_)) continue;
    clear_amounts(f_.master);
    write_quarter_record(f_);
  }
  return true;
}

// ---- Transactions.

void PayrollStore::read_transaction(int recno, TransactionRecord& t) {
  f_.trans_recno = recno;
  quillary::read_transaction(f_);
  t = f_.trans;
}

int PayrollStore::append_transaction(const TransactionRecord& t) {
  f_.trans_recno = ++f_.trans_count;
  f_.trans = t;
  describe(HistoryKind::kTransactionStored, t.trans_key, f_.trans_recno);
  write_transaction(f_);
  return f_.trans_recno;
}

void PayrollStore::store_transaction(int recno, const TransactionRecord& t) {
  f_.trans_recno = recno;
  f_.trans = t;
  describe(
      t.posted_flag == "X" ? HistoryKind::kTransactionDeleted : HistoryKind::kTransactionChanged,
      t.trans_key, recno);
  write_transaction(f_);
}

void PayrollStore::for_each_transaction(
    const std::function<void(int recno, TransactionRecord& t)>& visit) {
  for (int r = 2; r <= f_.trans_count; ++r) {
    f_.trans_recno = r;
    quillary::read_transaction(f_);
    visit(r, f_.trans);
  }
}

void PayrollStore::delete_transaction_file() {
  const int err = f_.pager.remove(host_path(f_.trans_file_name));
  if (err != 0 && err != ENOENT) {
    throw DeviceError{error_code_for_errno(err), f_.trans_file_name + " delete"};
  }
  f_.trans_count = 1;
}

// ---- Posting.

const std::string* PayrollStore::find_posting_employee(int recno, const TransactionRecord& t) {
  if (!hints_) hints_ = std::make_unique<PostingHints>();
  if (recno < f_.trans_count) hints_->prefetch_for(f_, recno + 1);
  const std::string_view number = std::string_view(t.trans_key).substr(0, 3);
  if (!has_employee(number)) return nullptr;
  hints_->remember(number, f_.index.entry_recno);
  read_indexed_name_record(f_);
  return &f_.master.employee_name;
}

std::optional<PostingTarget> PayrollStore::find_quarter(const TransactionRecord& t) {
  if (!index_find(f_.index, t.trans_key)) return std::nullopt;
  read_indexed_quarter_record(f_);
  return PostingTarget{f_.master_recno, static_cast<const Amounts&>(f_.master)};
}

void PayrollStore::post(int recno, TransactionRecord& t, const PostingTarget& target) {
  f_.master_recno = target.quarter_recno;
  f_.master.master_key = t.trans_key;
  static_cast<Amounts&>(f_.master) = target.quarter;
  f_.master.add(t);
  t.posted_flag = "X";
  // The group's description, given again after each commit.
  f_.history.note(posting_);
  write_quarter_record(f_);
  f_.trans_recno = recno;
  // t is mostly the record for_each_transaction read, the files' own.
  if (&t != &f_.trans) f_.trans = t;
  write_transaction(f_);
}

}  // namespace quillary
