// The transaction register: printed bytes against lines written from the layout, the
// page break between the 17th and 18th open transaction, the no-transactions screen
// and a new run after out of paper (the transaction run's printer trap: printer_trap_test.cc).
#include "reports/transaction_register.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/transaction_file.h"
#include "platform/errors.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::append;
using testing::page;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;
using testing::transaction;
using testing::write_transactions;

const std::string kWide(72, '=');
const std::string kNarrow(68, '=');
const char kTitleLine[] = "                * * *  TRANSACTION REGISTER  * * *           12-22-2026";
const char kHeading1[] = " REC#  EMP#  QTR     REGULAR    PREMIUM       FICA    FED. WH   STATE WH";
const char kHeading2[] = "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY";

// The screen while the register prints: the cleared screen with one cyan line.
const char kPrintingScreen[] = R"(











                       Printing Transaction Register...













)";
const char kPrintingColours[] = R"(











                       cccccccccccccccccccccccccccccccc













)";

// The no-transactions screen while it waits for its key: the message in red, the key
// prompt in light grey (a blank in the colour picture, as on the cleared screen).
const char kNoTransactionsScreen[] = R"(











                        NO TRANSACTIONS TO POST!
                        Press any key to continue.












)";
const char kNoTransactionsColours[] = R"(











                        rrrrrrrrrrrrrrrrrrrrrrrr













)";

std::vector<std::string> first_heading() {
  return {"   ", "", kWide, kTitleLine, "", kHeading1, kHeading2, kWide, ""};
}

std::vector<std::string> continuation_heading() {
  return {"", "", kNarrow, kHeading1, kHeading2, kNarrow, ""};
}

Amounts pay(double regular, double net) {
  Amounts a;
  a.regular_pay = regular;
  a.net_pay = net;
  return a;
}

TEST(TransactionRegister, PrintsOpenTransactionsWithTotals) {
  TestRig rig;
  Amounts a1;
  a1.regular_pay = 1000;
  a1.premium_pay = 50.5;
  a1.fica = 76.5;
  a1.federal_wh = 120;
  a1.state_wh = 30;
  a1.local_wh = 10;
  a1.deduction_1 = 5;
  a1.net_pay = 809;
  Amounts posted;
  for (double* f : posted.fields()) *f = 5000;
  Amounts correction;
  correction.regular_pay = -100;
  correction.fica = -7.65;
  correction.net_pay = -92.35;
  Amounts big;
  big.regular_pay = 1234567.8;
  big.deduction_3 = 2.675;
  big.net_pay = 2;
  write_transactions(rig.s,
                     {transaction("0071", a1, "PAY01"), transaction("0082", posted, "OLD", "X"),
                      transaction("0123", correction, "CORR"), transaction("0094", big, "BIG")});

  print_transaction_register(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> lines = first_heading();
  append(lines, {
                    "    1  007    1     1,000.00      50.50      76.50     120.00      30.00",
                    "        PAY01          10.00       5.00       0.00       0.00     809.00",
                    "",
                    // Transaction 2 is marked "X": skipped, and the numbering has a gap.
                    "    3  012    3      -100.00       0.00      -7.65       0.00       0.00",
                    "        CORR            0.00       0.00       0.00       0.00     -92.35",
                    "",
                    // The overflowing field moves the rest of the line one place right.
                    "    4  009    4   %1234567.8        0.00       0.00       0.00       0.00",
                    "        BIG             0.00       0.00       0.00       2.68       2.00",
                    "",
                    "",
                    kWide,
                    " TOTALS           %1235467.8       50.50      68.85     120.00      30.00",
                    "                       10.00       5.00       0.00       2.68     718.65",
                });
  EXPECT_EQ(rig.printer.text(), page(lines));
  EXPECT_EQ(rig.s.print.lines_on_page, 9 + 3 * 3 + 4);
  EXPECT_TRUE(screen_is(rig.screen_text(), kPrintingScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, {{'c', kCyan}}), kPrintingColours));
  EXPECT_FALSE(rig.s.trans_file.is_open());
}

// The lines of an open transaction of regular pay 100 and net pay 90.
std::vector<std::string> entry(int number, const std::string& employee) {
  char first[80];
  std::snprintf(first, sizeof first, "%5d  %s    2   ", number, employee.c_str());
  return {std::string(first) + "    100.00       0.00       0.00       0.00       0.00",
          "        R         " + std::string("      0.00       0.00       0.00       0.00") +
              "      90.00",
          ""};
}

std::vector<std::string> totals(const std::string& regular, const std::string& net) {
  return {"", kWide,
          " TOTALS           " + regular + "       0.00       0.00       0.00       0.00",
          "                        0.00       0.00       0.00       0.00 " + net};
}

TEST(TransactionRegister, SeventeenTransactionsFillThePageWithTheTotals) {
  TestRig rig;
  std::vector<TransactionRecord> list;
  for (int i = 0; i < 17; ++i) list.push_back(transaction("1002", pay(100, 90), "R"));
  write_transactions(rig.s, list);

  print_transaction_register(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> lines = first_heading();
  for (int n = 1; n <= 17; ++n) append(lines, entry(n, "100"));
  append(lines, totals("  1,700.00", "  1,530.00"));
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(rig.printer.text(), page(lines));
}

TEST(TransactionRegister, EighteenthTransactionStartsAContinuationPage) {
  TestRig rig;
  std::vector<TransactionRecord> list;
  for (int i = 0; i < 19; ++i) list.push_back(transaction("1002", pay(100, 90), "R"));
  // A deleted transaction in the middle: 18 open ones, numbered with a gap.
  list[4].posted_flag = "X";
  write_transactions(rig.s, list);

  print_transaction_register(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> first = first_heading();
  for (int n = 1; n <= 18; ++n) {
    if (n != 5) append(first, entry(n, "100"));
  }
  std::vector<std::string> second = continuation_heading();
  append(second, entry(19, "100"));
  append(second, totals("  1,800.00", "  1,620.00"));
  EXPECT_EQ(rig.printer.text(), page(first) + page(second));
}

TEST(TransactionRegister, AllPostedPrintsZeroTotals) {
  TestRig rig;
  write_transactions(rig.s, {transaction("0011", pay(100, 90), "A", "X"),
                             transaction("0012", pay(200, 180), "B", "X")});

  print_transaction_register(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> lines = first_heading();
  append(lines, totals("      0.00", "      0.00"));
  EXPECT_EQ(rig.printer.text(), page(lines));
}

TEST(TransactionRegister, NoTransactionsScreen) {
  // A missing file (created empty by the opening) and a file holding only record 1.
  for (bool placeholder_only : {false, true}) {
    TestRig rig;
    if (placeholder_only) testing::write_file_bytes("QUILLRTN.TRN", std::string(93, '\0'));
    rig.keys.key(" ");

    print_transaction_register(rig.s.store, rig.s.print, rig.s);

    EXPECT_EQ(rig.printer.text(), "");
    EXPECT_EQ(rig.keys.beep_count(), 1);
    EXPECT_EQ(rig.keys.keys_left(), 0u);
    EXPECT_TRUE(screen_is(rig.screen_text(), kNoTransactionsScreen)) << placeholder_only;
    EXPECT_TRUE(screen_is(screen_colours(rig.con, {{'r', kRed}}), kNoTransactionsColours))
        << placeholder_only;
    EXPECT_FALSE(rig.s.trans_file.is_open());
  }
}

// The trap itself: printer_trap_test.cc.
TEST(TransactionRegister, AfterOutOfPaperANewRunStartsAfresh) {
  TestRig rig;
  write_transactions(
      rig.s, {transaction("0071", pay(100, 90), "R"), transaction("0072", pay(200, 180), "R")});
  std::vector<std::string> lines = first_heading();
  append(lines, {"    1  007    1       100.00       0.00       0.00       0.00       0.00",
                 "        R               0.00       0.00       0.00       0.00      90.00", "",
                 "    2  007    2       200.00       0.00       0.00       0.00       0.00",
                 "        R               0.00       0.00       0.00       0.00     180.00", "", "",
                 kWide, " TOTALS               300.00       0.00       0.00       0.00       0.00",
                 "                        0.00       0.00       0.00       0.00     270.00"});
  const std::string full = page(lines);

  // The printer runs out of paper in the middle of the second transaction.
  const size_t fail_at = full.find("    2  007") + 10;
  rig.printer.fail_at(static_cast<long>(fail_at) + 1, 27);
  rig.keys.key("x");
  EXPECT_THROW(print_transaction_register(rig.s.store, rig.s.print, rig.s), BackToMenu);
  EXPECT_EQ(rig.printer.text(), full.substr(0, fail_at));

  // The next run prints the whole register again, with totals from zero.
  rig.printer.bytes.clear();
  print_transaction_register(rig.s.store, rig.s.print, rig.s);
  EXPECT_EQ(rig.printer.text(), full);
}

}  // namespace
}  // namespace quillary
