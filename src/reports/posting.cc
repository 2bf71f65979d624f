// Posting: every open transaction is added into the quarter record of its employee and
// quarter, marked "X" right after its quarter record is written, and listed in the
// payroll journal. A transaction whose employee has no name record or no record for its
// quarter stays open; the transaction file is deleted at the end only when no open
// transaction is left, so that the operator can add the employee (or delete the
// transaction) and post again.
//
// The changes are committed in groups (a commit whenever posting_group_bytes of records
// have changed, and at the end): a quarter record and its transaction's "X" are always
// in the same group, so whatever stops the run, every transaction is either posted
// (amounts added and marked) or open (neither), and the next run posts exactly the
// open ones. A transaction's records change only after all its journal lines were
// printed, and the printer file has every line of a group before the group commits.
//
// The run installs no printer trap: a printer failure commits the transactions whose
// journal lines reached the printer, then leaves the function as a PrinterFault, which
// the main loop turns into the fatal-error stop. The journal's last lines go out when
// the run ends the printing after its totals; a failure there is the same stop.
//
// Before the first change the data files are copied into a backup (data/backup.h);
// a backup that cannot be written stops the program before anything is posted.
#include "reports/posting.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/backup.h"
#include "data/master_file.h"
#include "platform/console.h"
#include "platform/conversions.h"
#include "platform/drive_path.h"
#include "reports/journal.h"
#include "reports/printing.h"
#include "reports/report_screens.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// The progress line: its text from the status column, the record counter after it.
constexpr int kCounterRow = 15;
constexpr int kStatusColumn = 25;
constexpr int kCounterColumn = 48;
const PrintTemplate kCounter{"#####"};

// The record counter, as the picture "#####" shows it: its text made here for the values
// it has room for, which are all a transaction file's record numbers.
void show_counter(Console& con, int value) {
  char text[kCounterWidth];
  if (value >= 0 && value <= kCounterMax) {
    print_at(con, kCounterRow, kCounterColumn, counter_text(value, text));
  } else {
    print_at(con, kCounterRow, kCounterColumn,
             format_using(kCounter, {static_cast<double>(value)}));
  }
}

// Draws the screen and asks for the date of report until a text is entered.
std::string ask_report_date(Desk& d) {
  open_screen(d.con, {kCyan, 8, 25, 30, 3, kGreen, 9, 33, "PAYROLL REPORT"});
  d.con.colour(kCyan, kBlack);
  draw_box(d.con, 11, 22, 36, 3);
  print_at(d.con, 12, 25, "Date of Report:");
  draw_box(d.con, 14, 22, 36, 3);
  print_at(d.con, kCounterRow, kStatusColumn, " ");
  for (;;) {
    d.prompts.define(1, 12, 42, 13, "A");
    run_prompt_fields(d.con, d.prompts, 1);
    if (!d.prompts[1].value.empty()) return d.prompts[1].value;
    d.con.beep();
  }
}

void no_master_message(Desk& d, int recno) {
  d.con.beep();
  d.con.colour(kRed, kBlack);
  print_at(d.con, 15, 16,
           "NO MASTER RECORD FOR NUMBER: " + d.trans.trans_key.substr(0, 3) + " RECORD NO. " +
               number_text(recno - 1));
  print_at(d.con, 16, 16, "Press any key to continue...");
  d.con.wait_key();
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kBrown, kBlack);
}

// The keys of one transaction, kept from one to the next for their storage.
struct PostingKeys {
  std::string number;  // the employee number
  std::string name;    // the key of its name record
};

// Where the employees posted so far have their name records, by employee number: while
// one transaction is posted, the processor is asked for the records of the next one's
// employee (the name record and the four quarter records after it), which it would
// otherwise wait for, a random employee per transaction. A hint only: an employee met
// for the first time, or a slot another one took, costs no more than the hint.
class EmployeeRecordHints {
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

// Posts transaction r; returns false when it stays open.
bool post_one(Desk& d, ReportPrinter& p, int r, Amounts& totals, PostingKeys& keys,
              EmployeeRecordHints& hints) {
  show_counter(d.con, r - 1);
  if (r < d.trans_count) hints.prefetch_for(d, r + 1);
  keys.number.assign(d.trans.trans_key, 0, 3);
  keys.name.assign(keys.number).push_back('!');
  if (!index_find(d.index, keys.name)) {
    no_master_message(d, r);
    return false;
  }
  hints.remember(keys.number, d.index.entry_recno);
  read_indexed_name_record(d);
  journal_employee_line(p, keys.number, d.master.employee_name);

  if (!index_find(d.index, d.trans.trans_key)) {
    no_master_message(d, r);
    journal_not_posted(p);
    return false;
  }
  read_indexed_quarter_record(d);
  d.master.add(d.trans);
  d.trans.posted_flag = "X";
  journal_amount_lines(p, d.trans.reference, d.trans);
  totals.add(d.trans);
  write_quarter_record(d);
  write_transaction(d);
  return true;
}

// The printer file gets every printed line before the group of postings commits; when
// the lines still buffered cannot reach it, the group is not committed: its
// transactions stay open, to be posted (and printed) by the next run.
void commit_group(PayrollFiles& f, ReportPrinter& p) {
  if (const int status = p.printer.flush(); status != 0) {
    f.pager.rollback();
    throw PrinterFault{status};
  }
  commit_changes(f);
}

// After a printer failure: what the printer took is posted; the transaction whose
// lines it refused is not. A printer that lost lines it had taken (the block that
// carried them could not be written) says so at the flush: then the whole group stays
// open. The printer is let go.
void keep_what_was_printed(PayrollFiles& f, ReportPrinter& p) {
  if (p.printer.flush() == 0) {
    commit_changes(f);
  } else {
    f.pager.rollback();
  }
  abandon_print_run(p);
}

void delete_trans_file(PayrollFiles& f) {
  const int err = f.pager.remove(host_path(f.trans_file_name));
  if (err != 0 && err != ENOENT) {
    throw DeviceError{error_code_for_errno(err), f.trans_file_name + " delete"};
  }
}

}  // namespace

std::string_view counter_text(int value, char (&text)[kCounterWidth]) {
  int i = kCounterWidth;
  do {
    text[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i > 0);
  while (i > 0) text[--i] = ' ';
  return {text, kCounterWidth};
}

void post_transactions(Desk& d, ReportPrinter& p) {
  const std::string date_of_report = ask_report_date(d);

  open_trans_file(d);
  d.con.colour(kGreen, kBlack);
  if (d.trans_count < 2) {
    show_no_transactions(d);
    return;
  }

  back_up_data_files(d, "post");
  open_master_files(d);
  Amounts totals;
  start_journal(p, d.employer.employer_name, date_of_report);
  d.con.colour(kCyan, kBlack);
  print_at(d.con, kCounterRow, kStatusColumn, "Processing Record No. ");
  d.con.colour(kBrown, kBlack);

  bool left_open = false;
  PostingKeys keys;
  EmployeeRecordHints hints;
  try {
    for (int r = 2; r <= d.trans_count; ++r) {
      d.trans_recno = r;
      read_transaction(d);
      if (d.trans.posted_flag == "X") continue;
      if (!post_one(d, p, r, totals, keys, hints)) left_open = true;
      if (d.pager.pending_bytes() >= d.posting_group_bytes) commit_group(d, p);
    }
  } catch (const PrinterFault&) {
    keep_what_was_printed(d, p);
    throw;
  }
  commit_group(d, p);

  d.con.colour(kLightGrey, kBlack);
  print_at(d.con, kCounterRow, kStatusColumn, std::string(28, ' '));
  d.con.colour(kGreen, kBlack);
  print_at(d.con, kCounterRow, kStatusColumn, "Finalizing...");
  finish_journal(p, totals);
  end_print_run(p);

  close_trans_file(d);
  close_master_files(d);
  if (!left_open) {
    d.trans_count = 1;
    delete_trans_file(d);
  }
  d.con.colour(kLightGrey, kBlack);
}

}  // namespace quillary
