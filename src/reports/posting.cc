// Posting: every open transaction is added into the quarter record of its employee and
// quarter, marked "X" right after its quarter record is written, and listed in the
// payroll journal. A transaction whose employee has no name record or no record for its
// quarter stays open; the transaction file is deleted at the end only when no open
// transaction is left, so that the operator can add the employee (or delete the
// transaction) and post again.
//
// The run installs no printer trap: a printer failure leaves the function as a
// PrinterFault, which the main loop turns into the fatal-error stop. The pair of files
// is consistent at every moment: posted transactions are marked, the rest open.
#include "reports/posting.h"

#include <cerrno>
#include <string>

#include "reports/journal.h"
#include "reports/printing.h"
#include "reports/report_screens.h"
#include "screens/prompt_fields.h"
#include "shell/conversions.h"
#include "shell/drive.h"
#include "shell/fatal.h"
#include "shell/state.h"

namespace quillary {

namespace {

constexpr int kCounterRow = 15;
constexpr int kCounterColumn = 48;

void find_key(State& s, const std::string& key) {
  s.index.search_key = key;
  s.index.index_command = "G";
  s.index.index_request();
}

// Draws the screen and asks for the date of report until a text is entered.
std::string ask_report_date(State& s) {
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.colour(3, 0);
  draw_box(s, 8, 25, 30, 3);
  s.con.colour(2, 0);
  print_at(s, 9, 33, "PAYROLL REPORT");
  s.con.colour(3, 0);
  draw_box(s, 11, 22, 36, 3);
  print_at(s, 12, 25, "Date of Report:");
  draw_box(s, 14, 22, 36, 3);
  print_at(s, 15, 25, " ");
  for (;;) {
    s.prompts.define(1, 12, 42, 13, "A");
    run_prompt_fields(s, 1);
    if (!s.prompts[1].value.empty()) return s.prompts[1].value;
    s.con.beep();
  }
}

void no_master_message(State& s, int recno) {
  s.con.beep();
  s.con.colour(4, 0);
  print_at(s, 15, 16,
           "NO MASTER RECORD FOR NUMBER: " + s.trans.trans_key.substr(0, 3) + " RECORD NO. " +
               number_text(recno - 1));
  print_at(s, 16, 16, "Press any key to continue...");
  s.con.wait_key();
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.colour(6, 0);
}

// Posts transaction r; returns false when it stays open.
bool post_one(State& s, int r, Amounts& totals) {
  print_at(s, kCounterRow, kCounterColumn, format_using("#####", {static_cast<double>(r - 1)}));
  const std::string number = s.trans.trans_key.substr(0, 3);
  find_key(s, number + "!");
  if (s.index.index_found == 0) {
    no_master_message(s, r);
    return false;
  }
  s.master_recno = s.index.entry_recno;
  read_name_record(s);
  journal_employee_line(s, number, s.master.employee_name);

  find_key(s, s.trans.trans_key);
  if (s.index.index_found == 0) {
    no_master_message(s, r);
    journal_not_posted(s);
    return false;
  }
  s.master_recno = s.index.entry_recno;
  read_quarter_record(s);
  s.master.add(s.trans);
  s.trans.posted_flag = "X";
  write_quarter_record(s);
  write_transaction(s);

  totals.add(s.trans);
  journal_amount_lines(s, s.trans.reference, s.trans);
  return true;
}

void delete_trans_file(State& s) {
  const int err = s.fs.remove_file(host_path(s.trans_file_name));
  if (err != 0 && err != ENOENT) {
    throw DeviceError{error_code_for_errno(err), s.trans_file_name + " delete"};
  }
}

}  // namespace

void post_transactions(State& s) {
  const std::string date_of_report = ask_report_date(s);

  open_trans_file(s);
  s.con.colour(2, 0);
  if (s.trans_count < 2) {
    show_no_transactions(s);
    return;
  }

  open_master_files(s);
  Amounts totals;
  start_journal(s, s.employer.employer_name, date_of_report);
  s.con.colour(3, 0);
  print_at(s, 15, 25, "Processing Record No. ");
  s.con.colour(6, 0);

  bool left_open = false;
  for (int r = 2; r <= s.trans_count; ++r) {
    s.trans_recno = r;
    read_transaction(s);
    if (s.trans.posted_flag == "X") continue;
    if (!post_one(s, r, totals)) left_open = true;
  }

  s.con.colour(7, 0);
  print_at(s, 15, 25, std::string(28, ' '));
  s.con.colour(2, 0);
  print_at(s, 15, 25, "Finalizing...");
  finish_journal(s, totals);

  close_trans_file(s);
  close_master_files(s);
  if (!left_open) {
    s.trans_count = 1;
    delete_trans_file(s);
  }
  s.con.colour(7, 0);
}

}  // namespace quillary
