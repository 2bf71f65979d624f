// The transaction register: every open transaction of the transaction file in record
// order, two lines and an empty line each, with the ten column totals at the end. The
// first page has a 9-line heading with the title and date, every later page a 7-line
// continuation heading framed by narrow rules.
#include "reports/transaction_register.h"

#include "app/state.h"
#include "platform/console.h"
#include "reports/printing.h"
#include "reports/report_screens.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

constexpr const char* kTitle = "                * * *  TRANSACTION REGISTER  * * *           ";
constexpr const char* kHeading1 =
    " REC#  EMP#  QTR     REGULAR    PREMIUM       FICA    FED. WH   STATE WH";
constexpr const char* kHeading2 =
    "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY";
constexpr const char* kEntry1 =
    "#####  \\ \\    \\\\  ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##";
constexpr const char* kEntry2 =
    "        \\    \\    ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##";
constexpr const char* kTotals1 =
    " TOTALS           ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##";
constexpr const char* kTotals2 =
    "                  ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##";

constexpr int kFirstHeadingLines = 9;
constexpr int kContinuationLines = 7;
constexpr int kEntryLines = 3;
constexpr int kTotalsLines = 4;
// A new page starts before an entry once more lines than this are used.
constexpr int kLastLineBeforeEntry = 58;

void first_heading(State& s) {
  print_report_line(s.print, "   ");
  print_line_end(s.print);
  print_report_line(s.print, kWideRule);
  print_text(s.print, kTitle);
  print_report_line(s.print, report_date(s.clock));
  print_line_end(s.print);
  print_report_line(s.print, kHeading1);
  print_report_line(s.print, kHeading2);
  print_report_line(s.print, kWideRule);
  print_line_end(s.print);
  s.print.lines_on_page = kFirstHeadingLines;
}

void continuation_heading(State& s) {
  print_line_end(s.print);
  print_line_end(s.print);
  print_report_line(s.print, kNarrowRule);
  print_report_line(s.print, kHeading1);
  print_report_line(s.print, kHeading2);
  print_report_line(s.print, kNarrowRule);
  print_line_end(s.print);
  s.print.lines_on_page = kContinuationLines;
}

void print_entry(State& s, int recno) {
  const TransactionRecord& t = s.trans;
  print_using(s.print, kEntry1,
              {static_cast<double>(recno - 1), t.trans_key.substr(0, 3), t.trans_key.substr(3, 1),
               t.regular_pay, t.premium_pay, t.fica, t.federal_wh, t.state_wh});
  print_line_end(s.print);
  print_using(s.print, kEntry2,
              {t.reference, t.local_wh, t.deduction_1, t.deduction_2, t.deduction_3, t.net_pay});
  print_line_end(s.print);
  print_line_end(s.print);
}

void print_register(State& s) {
  Amounts totals;
  first_heading(s);
  for (int r = 2; r <= s.trans_count; ++r) {
    s.trans_recno = r;
    read_transaction(s);
    if (s.trans.posted_flag == "X") continue;
    if (s.print.lines_on_page > kLastLineBeforeEntry) {
      finish_page(s.print);
      continuation_heading(s);
    }
    print_entry(s, r);
    totals.add(s.trans);
    s.print.lines_on_page += kEntryLines;
  }
  print_line_end(s.print);
  print_report_line(s.print, kWideRule);
  print_using(
      s.print, kTotals1,
      {totals.regular_pay, totals.premium_pay, totals.fica, totals.federal_wh, totals.state_wh});
  print_line_end(s.print);
  print_using(s.print, kTotals2,
              {totals.local_wh, totals.deduction_1, totals.deduction_2, totals.deduction_3,
               totals.net_pay});
  print_line_end(s.print);
  s.print.lines_on_page += kTotalsLines;
  finish_page(s.print);
}

}  // namespace

void print_transaction_register(State& s) {
  open_trans_file(s);
  if (s.trans_count < 2) {
    show_no_transactions(s);
    return;
  }
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kCyan, kBlack);
  print_at(s.con, 12, 24, "Printing Transaction Register...");
  try {
    print_register(s);
  } catch (const PrinterFault& fault) {
    printer_trap_a(s, fault);
  }
  close_trans_file(s);
}

}  // namespace quillary
