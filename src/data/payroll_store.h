// The payroll store: the employer data, the employees and the transactions as values,
// over the payroll files. The screens and the printed runs work through it; the record
// files, the keyed index and its command interface stay underneath (payroll_files.h and
// the file headers), and so do the working records the routines there share.
//
// The store follows the payroll files' rule that no data file stays open across a return
// to the main menu: a screen or a run opens the files it uses, and closes them (or every
// file, when it is abandoned) before it returns. What the operator does as one step is
// one commit: an operation changes records, commit() makes them one change.
//
// Each operation that changes the files also describes itself to the pay history
// (data/history.h), whose entry goes into the same commit.
//
// Following a posting through it: for_each_transaction hands over each transaction
// record in file order; find_posting_employee looks up the name record of its employee
// (for the journal's employee line); find_quarter looks up the quarter record it goes
// into; post adds it there and marks it posted, both in the pending changes, which
// commit() makes durable as one group.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/employer_file.h"
#include "data/history.h"
#include "data/master_file.h"
#include "data/payroll_files.h"
#include "data/transaction_file.h"

namespace quillary {

// The texts of an employee's name record and the employee number.
struct EmployeeName {
  std::string number;  // three characters
  std::string ssn;
  std::string name;
  std::string address;
  std::string city_state_zip;
};

// The same texts where they lie in the files' working record, for a walk that only
// prints them: valid during the call they are passed to.
struct EmployeeNameView {
  std::string_view number;
  std::string_view ssn;
  std::string_view name;
  std::string_view address;
  std::string_view city_state_zip;
};

inline constexpr int kQuarters = 4;

// An employee: the name record and the quarter records, as far as they were found.
struct Employee : EmployeeName {
  // Quarters 1 to quarters_found were found without a gap; the others are zero.
  int quarters_found = 0;
  std::array<Amounts, kQuarters> quarters{};

  // Quarter q, 1 to 4.
  const Amounts& quarter(int q) const { return quarters[static_cast<size_t>(q - 1)]; }
  Amounts& quarter(int q) { return quarters[static_cast<size_t>(q - 1)]; }
};

// How a walk over the employees takes each employee's quarter records.
enum class QuarterLookup {
  // Each quarter's key is found in turn (the W-2 runs and the quarterly forms).
  kFind,
  // The index entries that follow the name entry are taken as its quarter records
  // while their keys are the employee's next quarters (the quarterly register).
  kFollowing,
};

// Where a transaction goes when it is posted: its employee's quarter record.
struct PostingTarget {
  int quarter_recno = 0;
  Amounts quarter;  // the quarter record's amounts before the posting
};

class PayrollStore {
 public:
  explicit PayrollStore(PayrollFiles& files);
  ~PayrollStore();
  PayrollStore(const PayrollStore&) = delete;
  PayrollStore& operator=(const PayrollStore&) = delete;

  // The files underneath: for start-up, the backups and the tests.
  PayrollFiles& files() { return f_; }
  FileSystem& file_system() { return f_.fs; }
  const Clock& clock() const { return f_.clock; }

  // ---- Opening, closing and committing.

  // Opens the index and the master file, creating them when missing. Returns true when
  // the master file holds more records than the capacity warning level.
  bool open_employees() { return open_index_and_master(f_); }
  // Closes the index and the master file, committing what is pending.
  void close_employees() { close_master_files(f_); }
  // Opens the transaction file (created empty when missing).
  void open_transactions() { open_trans_file(f_); }
  void close_transactions() { close_trans_file(f_); }
  // Drops every change not yet committed and closes every data file.
  void close_all() { close_all_files(f_); }
  // Makes the changes made since the last commit one durable change.
  void commit() { commit_changes(f_); }
  // Drops the changes made since the last commit.
  void rollback() { f_.pager.rollback(); }
  // The bytes of records changed since the last commit.
  long pending_bytes() const { return f_.pager.pending_bytes(); }
  // Posting commits whenever this many bytes of records have changed.
  long posting_group_bytes() const { return f_.posting_group_bytes; }
  // Before posting or the year-to-date reset: a backup of the files as last committed
  // (data/backup.h), unless the files are set to go without one.
  void back_up_before(const std::string& kind);

  // ---- The employer data.

  const EmployerData& employer() const { return f_.employer; }
  // Reads the employer data file; false when it is missing or short (the items read
  // stay).
  bool read_employer() { return read_employer_data(f_); }
  // Replaces the employer data with e, written at once (the texts as written stay).
  void store_employer(const EmployerData& e);

  // ---- Employees. REQUIRES: the employees are open.

  // Whether the master file has room for `employees` more employees' records.
  bool has_room_for_employees(int employees = 1) const {
    return master_file_has_room(f_, employees * kEmployeeRecords);
  }
  // Whether the index holds the employee's name entry.
  bool has_employee(std::string_view number);
  // The employee's name record, or nothing when the index has no name entry for it.
  std::optional<EmployeeName> find_employee_name(std::string_view number);
  // The employee's name record and quarter records.
  std::optional<Employee> find_employee(std::string_view number);
  // Appends the employee's name record and four zero quarter records and enters their
  // keys. False, with nothing changed, when the master file has no room for them.
  bool add_employee(const EmployeeName& e);
  // Rewrites the employee's name record with e's texts. REQUIRES: the employee exists.
  void change_employee(const EmployeeName& e);
  // Removes the employee's five index entries; the records stay in the master file.
  void delete_employee(std::string_view number);

  // Employees in key order, as the listing takes them. start_employee_names stands on
  // the first index entry (false when the index is empty); walk_employee_names then
  // reads that entry's record and each later one as a name record, and calls employee
  // for the first entry and for every later entry whose record is a name record (the
  // quarter-record entries between them are stepped over).
  bool start_employee_names();
  void walk_employee_names(const std::function<void(const EmployeeNameView& e)>& employee);

  // The walk of the quarterly and W-2 runs. start_employee_walk stands on the first
  // index entry (false when the index is empty); walk_employees then goes from it to
  // the end: entry(number) for each entry it reaches (the runs show the number), and
  // employee(e) for each name entry, with quarters 1 to last_quarter taken as `how`
  // says. One Employee is kept for the whole walk: e is only valid during the call.
  bool start_employee_walk();
  void walk_employees(QuarterLookup how, int last_quarter,
                      const std::function<void(std::string_view number)>& entry,
                      const std::function<void(const Employee& e)>& employee);

  // Zeroes the ten amounts of every quarter record in the master file, in record order
  // (deleted employees' records included). False when the file has no data records.
  bool reset_year_to_date();

  // ---- Transactions. REQUIRES: the transactions are open.

  // The number of records in the transaction file, the placeholder record 1 included:
  // the transactions are records 2 to this.
  int transaction_records() const { return f_.trans_count; }
  bool has_transactions() const { return f_.trans_count >= 2; }
  bool transaction_file_full() const { return f_.trans_count >= kTransMaxRecord; }
  // Transaction record recno (2 to transaction_records()) into t.
  void read_transaction(int recno, TransactionRecord& t);
  // Appends t as a new transaction; returns its record number. REQUIRES: not full.
  int append_transaction(const TransactionRecord& t);
  // Rewrites transaction record recno with t (a change, or a deletion: posted_flag "X").
  void store_transaction(int recno, const TransactionRecord& t);
  // Each record of the transaction file in turn, from record 2: visit(recno, t), with
  // t only valid during the call (posting posts it there).
  void for_each_transaction(const std::function<void(int recno, TransactionRecord& t)>& visit);
  // Deletes the transaction file (after a posting that left no transaction open).
  void delete_transaction_file();

  // ---- Posting. REQUIRES: the employees and the transactions are open.

  // Starts a posting run: its groups' history entries carry the date of report as typed.
  void start_posting(const std::string& date_of_report) { posting_.text = date_of_report; }

  // The name of the employee of transaction t (record recno), from the employee's name
  // record, or nullptr when the index has no name entry for it; valid until the next
  // call on the store.
  const std::string* find_posting_employee(int recno, const TransactionRecord& t);
  // The quarter record transaction t goes into, or nothing when the index has none.
  std::optional<PostingTarget> find_quarter(const TransactionRecord& t);
  // Adds t's amounts into the target quarter record and marks t (record recno) posted:
  // t.posted_flag becomes "X". Both records are written in the pending changes, which
  // the next commit makes one posting group of the history.
  void post(int recno, TransactionRecord& t, const PostingTarget& target);

 private:
  class PostingHints;

  void describe(HistoryKind kind, std::string_view employee, int trans_recno = 0);

  PayrollFiles& f_;
  Employee walked_;
  HistoryOperation posting_;             // each posting group's description (kind posting)
  std::unique_ptr<PostingHints> hints_;  // made at the first posting
};

}  // namespace quillary
