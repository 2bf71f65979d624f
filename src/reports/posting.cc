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
// journal lines were printed, then leaves the function as a PrinterFault, which the
// main loop turns into the fatal-error stop.
#include "reports/posting.h"

#include <cerrno>
#include <string>

#include "app/state.h"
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

constexpr int kCounterRow = 15;
constexpr int kCounterColumn = 48;

// Draws the screen and asks for the date of report until a text is entered.
std::string ask_report_date(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kCyan, kBlack);
  draw_box(s.con, 8, 25, 30, 3);
  s.con.colour(kGreen, kBlack);
  print_at(s.con, 9, 33, "PAYROLL REPORT");
  s.con.colour(kCyan, kBlack);
  draw_box(s.con, 11, 22, 36, 3);
  print_at(s.con, 12, 25, "Date of Report:");
  draw_box(s.con, 14, 22, 36, 3);
  print_at(s.con, 15, 25, " ");
  for (;;) {
    s.prompts.define(1, 12, 42, 13, "A");
    run_prompt_fields(s.con, s.prompts, 1);
    if (!s.prompts[1].value.empty()) return s.prompts[1].value;
    s.con.beep();
  }
}

void no_master_message(State& s, int recno) {
  s.con.beep();
  s.con.colour(kRed, kBlack);
  print_at(s.con, 15, 16,
           "NO MASTER RECORD FOR NUMBER: " + s.trans.trans_key.substr(0, 3) + " RECORD NO. " +
               number_text(recno - 1));
  print_at(s.con, 16, 16, "Press any key to continue...");
  s.con.wait_key();
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kBrown, kBlack);
}

// Posts transaction r; returns false when it stays open.
bool post_one(State& s, int r, Amounts& totals) {
  print_at(s.con, kCounterRow, kCounterColumn, format_using("#####", {static_cast<double>(r - 1)}));
  const std::string number = s.trans.trans_key.substr(0, 3);
  if (!index_find(s.index, number + "!")) {
    no_master_message(s, r);
    return false;
  }
  s.master_recno = s.index.entry_recno;
  read_name_record(s);
  journal_employee_line(s, number, s.master.employee_name);

  if (!index_find(s.index, s.trans.trans_key)) {
    no_master_message(s, r);
    journal_not_posted(s);
    return false;
  }
  s.master_recno = s.index.entry_recno;
  read_quarter_record(s);
  s.master.add(s.trans);
  s.trans.posted_flag = "X";
  journal_amount_lines(s, s.trans.reference, s.trans);
  totals.add(s.trans);
  write_quarter_record(s);
  write_transaction(s);
  return true;
}

// The printer file gets every printed line before the group of postings commits; when
// the lines still buffered cannot reach it, the group is not committed: its
// transactions stay open, to be posted (and printed) by the next run.
void commit_group(State& s) {
  if (const int status = s.print.printer.flush(); status != 0) {
    s.pager.rollback();
    throw PrinterFault{status};
  }
  commit_changes(s);
}

void delete_trans_file(State& s) {
  const int err = s.pager.remove(host_path(s.trans_file_name));
  if (err != 0 && err != ENOENT) {
    throw DeviceError{error_code_for_errno(err), s.trans_file_name + " delete"};
  }
}

}  // namespace

void post_transactions(State& s) {
  const std::string date_of_report = ask_report_date(s);

  open_trans_file(s);
  s.con.colour(kGreen, kBlack);
  if (s.trans_count < 2) {
    show_no_transactions(s);
    return;
  }

  open_master_files(s);
  Amounts totals;
  start_journal(s, s.employer.employer_name, date_of_report);
  s.con.colour(kCyan, kBlack);
  print_at(s.con, 15, 25, "Processing Record No. ");
  s.con.colour(kBrown, kBlack);

  bool left_open = false;
  try {
    for (int r = 2; r <= s.trans_count; ++r) {
      s.trans_recno = r;
      read_transaction(s);
      if (s.trans.posted_flag == "X") continue;
      if (!post_one(s, r, totals)) left_open = true;
      if (s.pager.pending_bytes() >= s.posting_group_bytes) commit_group(s);
    }
  } catch (const PrinterFault&) {
    // What the printer took is posted; the transaction whose lines it refused is not.
    commit_changes(s);
    throw;
  }
  commit_group(s);

  s.con.colour(kLightGrey, kBlack);
  print_at(s.con, 15, 25, std::string(28, ' '));
  s.con.colour(kGreen, kBlack);
  print_at(s.con, 15, 25, "Finalizing...");
  finish_journal(s, totals);

  close_trans_file(s);
  close_master_files(s);
  if (!left_open) {
    s.trans_count = 1;
    delete_trans_file(s);
  }
  s.con.colour(kLightGrey, kBlack);
}

}  // namespace quillary
