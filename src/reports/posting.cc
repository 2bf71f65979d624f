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

#include <optional>
#include <string>
#include <string_view>

#include "data/payroll_store.h"
#include "platform/console.h"
#include "platform/conversions.h"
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

void no_master_message(Desk& d, const TransactionRecord& t, int recno) {
  d.con.beep();
  d.con.colour(kRed, kBlack);
  print_at(d.con, 15, 16,
           "NO MASTER RECORD FOR NUMBER: " + t.trans_key.substr(0, 3) + " RECORD NO. " +
               number_text(recno - 1));
  print_at(d.con, 16, 16, "Press any key to continue...");
  d.con.wait_key();
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kBrown, kBlack);
}

// Posts open transaction t, record r; returns false when it stays open. Its journal
// lines are printed before its records change.
bool post_one(PayrollStore& store, ReportPrinter& p, Desk& d, int r, TransactionRecord& t,
              Amounts& totals) {
  show_counter(d.con, r - 1);
  const std::string* const name = store.find_posting_employee(r, t);
  if (name == nullptr) {
    no_master_message(d, t, r);
    return false;
  }
  journal_employee_line(p, std::string_view(t.trans_key).substr(0, 3), *name);

  const std::optional<PostingTarget> target = store.find_quarter(t);
  if (!target) {
    no_master_message(d, t, r);
    journal_not_posted(p);
    return false;
  }
  journal_amount_lines(p, t.reference, t);
  totals.add(t);
  store.post(r, t, *target);
  return true;
}

// The printer file gets every printed line before the group of postings commits; when
// the lines still buffered cannot reach it, the group is not committed: its
// transactions stay open, to be posted (and printed) by the next run.
void commit_group(PayrollStore& store, ReportPrinter& p) {
  if (const int status = p.printer.flush(); status != 0) {
    store.rollback();
    throw PrinterFault{status};
  }
  store.commit();
}

// After a printer failure: what the printer took is posted; the transaction whose
// lines it refused is not. A printer that lost lines it had taken (the block that
// carried them could not be written) says so at the flush: then the whole group stays
// open. The printer is let go.
void keep_what_was_printed(PayrollStore& store, ReportPrinter& p) {
  if (p.printer.flush() == 0) {
    store.commit();
  } else {
    store.rollback();
  }
  abandon_print_run(p);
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

void post_transactions(PayrollStore& store, ReportPrinter& p, Desk& d) {
  const std::string date_of_report = ask_report_date(d);

  store.open_transactions();
  d.con.colour(kGreen, kBlack);
  if (!store.has_transactions()) {
    show_no_transactions(d, store);
    return;
  }

  store.back_up_before("post");
  open_employees(d, store);
  store.start_posting(date_of_report);
  Amounts totals;
  start_journal(p, store.employer().employer_name, date_of_report);
  d.con.colour(kCyan, kBlack);
  print_at(d.con, kCounterRow, kStatusColumn, "Processing Record No. ");
  d.con.colour(kBrown, kBlack);

  bool left_open = false;
  try {
    store.for_each_transaction([&](int r, TransactionRecord& t) {
      if (t.posted_flag == "X") return;
      if (!post_one(store, p, d, r, t, totals)) left_open = true;
      if (store.pending_bytes() >= store.posting_group_bytes()) commit_group(store, p);
    });
  } catch (const PrinterFault&) {
    keep_what_was_printed(store, p);
    throw;
  }
  commit_group(store, p);

  d.con.colour(kLightGrey, kBlack);
  print_at(d.con, kCounterRow, kStatusColumn, std::string(28, ' '));
  d.con.colour(kGreen, kBlack);
  print_at(d.con, kCounterRow, kStatusColumn, "Finalizing...");
  finish_journal(p, totals);
  end_print_run(p);

  store.close_transactions();
  store.close_employees();
  if (!left_open) store.delete_transaction_file();
  d.con.colour(kLightGrey, kBlack);
}

}  // namespace quillary
