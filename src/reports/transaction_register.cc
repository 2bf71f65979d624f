// The transaction register: every open transaction of the transaction file in record
// order, two lines and an empty line each, with the ten column totals at the end. The
// first page has a 9-line heading with the title and date, every later page a 7-line
// continuation heading framed by narrow rules.
#include "reports/transaction_register.h"

#include "platform/console.h"
#include "reports/printing.h"
#include "reports/report_screens.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

constexpr const char* kTitle = "                * * *  TRANSACTION REGISTER  * * *           ";
constexpr const char* kHeading1 =
    " REC#  EMP#  QTR     REGULAR    PREMIUM       FICA    FED. WH   STATE WH";
constexpr const char* kHeading2 =
    "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY";
const PrintTemplate kEntry1{
    "#####  \\ \\    \\\\  ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##"};
const PrintTemplate kEntry2{
    "        \\    \\    ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##"};
const PrintTemplate kTotals1{
    " TOTALS           ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##"};
const PrintTemplate kTotals2{
    "                  ###,###.## ###,###.## ###,###.## ###,###.## ###,###.##"};

// These counts are kept by hand: a line added to a heading, an entry or the totals needs its
// constant changed too, or page breaks fall in the wrong place.
constexpr int kFirstHeadingLines = 9;
constexpr int kContinuationLines = 7;
constexpr int kEntryLines = 3;
constexpr int kTotalsLines = 4;
// A new page starts before an entry once more lines than this are used.
constexpr int kLastLineBeforeEntry = 58;

void first_heading(ReportPrinter& p, const Clock& clock) {
  print_report_line(p, "   ");
  print_line_end(p);
  print_report_line(p, kWideRule);
  // No line end follows the title, so the date lands on the same line; the heading is nine lines
  // long only because of this.
  print_text(p, kTitle);
  print_report_line(p, report_date(clock));
  print_line_end(p);
  print_report_line(p, kHeading1);
  print_report_line(p, kHeading2);
  print_report_line(p, kWideRule);
  print_line_end(p);
  p.lines_on_page = kFirstHeadingLines;
}

void continuation_heading(ReportPrinter& p) {
  print_line_end(p);
  print_line_end(p);
  print_report_line(p, kNarrowRule);
  print_report_line(p, kHeading1);
  print_report_line(p, kHeading2);
  print_report_line(p, kNarrowRule);
  print_line_end(p);
  p.lines_on_page = kContinuationLines;
}

// The number printed is one less than the record number, so record 2 appears as 1. The key is
// split: its first three characters go under EMP#, the fourth under QTR.
void print_entry(ReportPrinter& p, const TransactionRecord& t, int recno) {
  print_report_line_using(
      p, kEntry1,
      {static_cast<double>(recno - 1), std::string_view(t.trans_key).substr(0, 3),
       std::string_view(t.trans_key).substr(3, 1), t.regular_pay, t.premium_pay, t.fica,
       t.federal_wh, t.state_wh});
  print_report_line_using(
      p, kEntry2,
      {t.reference, t.local_wh, t.deduction_1, t.deduction_2, t.deduction_3, t.net_pay});
  print_line_end(p);
}

// Heading and totals are printed even when every transaction is already posted; the totals are
// then zero.
void print_register(PayrollStore& store, ReportPrinter& p) {
  Amounts totals;
  first_heading(p, store.clock());
  store.for_each_transaction([&](int recno, const TransactionRecord& t) {
    // A posted record is passed over before the page test, so it neither starts a page nor enters
    // the totals.
    if (t.posted_flag == "X") return;
    // The first page takes 17 entries (9 + 17 * 3 = 60, above 58), a later page 18 (7 + 18 * 3 =
    // 61). Testing before the entry means that a new page is begun only when there is an entry to
    // put on it.
    if (p.lines_on_page > kLastLineBeforeEntry) {
      finish_page(p);
      continuation_heading(p);
    }
    print_entry(p, t, recno);
    totals.add(t);
    p.lines_on_page += kEntryLines;
  });
  print_line_end(p);
  print_report_line(p, kWideRule);
  print_using(
      p, kTotals1,
      {totals.regular_pay, totals.premium_pay, totals.fica, totals.federal_wh, totals.state_wh});
  print_line_end(p);
  print_report_line_using(p, kTotals2,
                          {totals.local_wh, totals.deduction_1, totals.deduction_2,
                           totals.deduction_3, totals.net_pay});
  p.lines_on_page += kTotalsLines;
  finish_page(p);
}

}  // namespace

void print_transaction_register(PayrollStore& store, ReportPrinter& p, Desk& d) {
  store.open_transactions();
  if (!store.has_transactions()) {
    show_no_transactions(d, store);
    return;
  }
  d.con.colour(kLightGrey, kBlack);
  d.con.clear_screen();
  d.con.colour(kCyan, kBlack);
  print_at(d.con, 12, 24, "Printing Transaction Register...");
  // A fault while printing or while ending the run is handled in the catch; the transactions are
  // closed after it, so that one call serves the normal path and the fault path.
  try {
    print_register(store, p);
    end_print_run(p);
  } catch (const PrinterFault& fault) {
    abandon_print_run(p);
    printer_fault_in_transaction_run(d.con, store, fault);
  }
  store.close_transactions();
}

}  // namespace quillary
