// Posting: the quarter records and transaction flags afterwards, the journal it prints,
// transactions that cannot be posted, the screens, and a printer failure part-way.
#include "reports/posting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "data/transaction_file.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "reports/printing.h"
#include "reports/transaction_register.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::joined;
using testing::page;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;
using testing::transaction;
using testing::write_transactions;

Amounts amounts(double regular, double fica, double net) {
  Amounts a;
  a.regular_pay = regular;
  a.fica = fica;
  a.net_pay = net;
  return a;
}

std::vector<TransactionRecord> read_transactions(State& s) {
  std::vector<TransactionRecord> list;
  open_trans_file(s);
  for (int r = 2; r <= s.trans_count; ++r) {
    s.trans_recno = r;
    read_transaction(s);
    list.push_back(s.trans);
  }
  close_trans_file(s);
  return list;
}

std::string flags(State& s) {
  std::string out;
  for (const TransactionRecord& t : read_transactions(s)) out += t.posted_flag;
  return out;
}

// With the master files open: sets the amounts of quarter record `key`.
void set_quarter(State& s, const std::string& key, const Amounts& a) {
  s.index.search_key = key;
  s.index.index_command = "G";
  s.index.index_request();
  ASSERT_EQ(s.index.index_found, 1) << key;
  s.master_recno = s.index.entry_recno;
  read_quarter_record(s);
  static_cast<Amounts&>(s.master) = a;
  write_quarter_record(s);
}

Amounts quarter(State& s, const std::string& key) {
  open_employees(s, s.store);
  s.index.search_key = key;
  s.index.index_command = "G";
  s.index.index_request();
  Amounts a;
  if (s.index.index_found == 1) {
    s.master_recno = s.index.entry_recno;
    read_quarter_record(s);
    a = s.master;
  }
  close_master_files(s);
  return a;
}

// Employees 007 (quarter 2 holding 1000.00 regular and 800.00 net) and 012.
void add_employees(State& s) {
  open_employees(s, s.store);
  testing::add_employee_records(s, "007", "SMITH JOHN");
  testing::add_employee_records(s, "012", "JONES MARY");
  set_quarter(s, "0072", amounts(1000, 0, 800));
  close_master_files(s);
  s.employer.employer_name = "ACME TOOL CO";
}

void enter_date(TestRig& rig, const std::string& date = "12-31-2026") {
  rig.keys.type(date);
  rig.keys.key(keys::kEnter);
}

const std::string kWide(72, '=');

// The date-of-report screen at its prompt: frames and texts cyan, the title green, the
// date field black on light grey while it is edited. The cyan blank at (15, 25) is where
// the progress line goes.
const char kDateScreen[] = R"(







                        ╔════════════════════════════╗
                        ║       PAYROLL REPORT       ║
                        ╚════════════════════════════╝
                     ╔══════════════════════════════════╗
                     ║  Date of Report:                 ║
                     ╚══════════════════════════════════╝
                     ╔══════════════════════════════════╗
                     ║                                  ║
                     ╚══════════════════════════════════╝









)";
const char kDateColours[] = R"(







                        cccccccccccccccccccccccccccccc
                        c       gggggggggggggg       c
                        cccccccccccccccccccccccccccccc
                     cccccccccccccccccccccccccccccccccccc
                     c  ccccccccccccccc  WWWWWWWWWWWWW  c
                     cccccccccccccccccccccccccccccccccccc
                     cccccccccccccccccccccccccccccccccccc
                     c  c                               c
                     cccccccccccccccccccccccccccccccccccc









)";

// The screen while posting prints: the date screen with the date entered, and the
// progress line in the lower frame, its label cyan and the record counter brown.
const char kPostingScreen[] = R"(







                        ╔════════════════════════════╗
                        ║       PAYROLL REPORT       ║
                        ╚════════════════════════════╝
                     ╔══════════════════════════════════╗
                     ║  Date of Report:  12-31-2026     ║
                     ╚══════════════════════════════════╝
                     ╔══════════════════════════════════╗
                     ║  Processing Record No.      3    ║
                     ╚══════════════════════════════════╝









)";
const char kPostingColours[] = R"(







                        cccccccccccccccccccccccccccccc
                        c       gggggggggggggg       c
                        cccccccccccccccccccccccccccccc
                     cccccccccccccccccccccccccccccccccccc
                     c  ccccccccccccccc                 c
                     cccccccccccccccccccccccccccccccccccc
                     cccccccccccccccccccccccccccccccccccc
                     c  cccccccccccccccccccccc bbbbb    c
                     cccccccccccccccccccccccccccccccccccc









)";

// The message about a transaction without its employee's name record, in red, over the
// progress line and the lower frame.
const char kNoMasterScreen[] = R"(







                        ╔════════════════════════════╗
                        ║       PAYROLL REPORT       ║
                        ╚════════════════════════════╝
                     ╔══════════════════════════════════╗
                     ║  Date of Report:  12-31-2026     ║
                     ╚══════════════════════════════════╝
                     ╔══════════════════════════════════╗
               NO MASTER RECORD FOR NUMBER: 099 RECORD NO.  4
               Press any key to continue...═════════════╝









)";
const char kNoMasterColours[] = R"(







                        cccccccccccccccccccccccccccccc
                        c       gggggggggggggg       c
                        cccccccccccccccccccccccccccccc
                     cccccccccccccccccccccccccccccccccccc
                     c  ccccccccccccccc                 c
                     cccccccccccccccccccccccccccccccccccc
                     cccccccccccccccccccccccccccccccccccc
               rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr
               rrrrrrrrrrrrrrrrrrrrrrrrrrrrcccccccccccccc









)";

// After the run: the last message cleared the screen, the counter shown after it was
// blanked, and the closing line is green.
const char kFinishedScreen[] = R"(














                        Finalizing...










)";
const char kFinishedColours[] = R"(














                        ggggggggggggg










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

const std::initializer_list<testing::ColourLetter> kLegend = {
    {'c', kCyan}, {'g', kGreen}, {'b', kBrown}, {'r', kRed}, {'W', kBlack | kLightGrey << 4}};

std::vector<std::string> journal_heading() {
  return {"   ",
          "",
          "",
          kWide,
          " ACME TOOL CO                     PAYROLL JOURNAL          12-31-2026   ",
          "",
          " EMP#   EMPLOYEE     REGULAR    PREMIUM       FICA    FED. WH   STATE WH",
          "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY",
          kWide,
          ""};
}

// The journal lines of the fixture's transactions when the first run posts what it can,
// after the heading.
std::vector<std::string> journal_entries() {
  return {
      " 007    SMITH JOHN          ",
      "        W1            100.00       0.00       0.00       0.00       0.00",
      "                        0.00       0.00       0.00       0.00      80.00",
      " 012    JONES MARY          ",
      "        W1             50.00       0.00       3.83       0.00       0.00",
      "                        0.00       0.00       0.00       0.00      46.17",
      " 007    SMITH JOHN          ",
      "        W2            200.00       0.00       0.00       0.00       0.00",
      "                        0.00       0.00       0.00       0.00     160.00",
      // 099: nothing. 012 quarter 5: the employee line alone.
      " 012    JONES MARY          ",
      " 012    JONES MARY          ",
      "        CORR          -25.00       0.00      -1.91       0.00       0.00",
      "                        0.00       0.00       0.00       0.00     -20.00",
  };
}

// The summary page for the given regular pay, FICA and net pay totals (the other
// totals zero), each total as its 12-character field.
std::string summary(const std::string& regular, const std::string& fica, const std::string& net) {
  return page({"",
               "",
               "",
               kWide,
               "                           PAYROLL JOURNAL SUMMARY",
               kWide,
               "",
               "     Regular Pay                " + regular,
               "     Premium Pay                        0.00",
               "       TOTAL GROSS PAY                                 " + regular,
               "",
               "     Federal FICA               " + fica,
               "     Federal Withholding                0.00",
               "     State Withholding                  0.00",
               "     Local Withholding                  0.00",
               "     Deduction No 1                     0.00",
               "     Deduction No 2                     0.00",
               "     Deduction No 3                     0.00",
               "       TOTAL DEDUCTIONS                                " + fica,
               "                                                       ============",
               "",
               "       TOTAL NET PAY                                   " + net});
}

class Posting : public ::testing::Test {
 protected:
  void SetUp() override {
    add_employees(rig.s);
    write_transactions(rig.s, {
                                  transaction("0072", amounts(100, 0, 80), "W1"),
                                  transaction("0122", amounts(50, 3.83, 46.17), "W1"),
                                  // A second one for the same employee and quarter.
                                  transaction("0072", amounts(200, 0, 160), "W2"),
                                  // No name record for 099.
                                  transaction("0992", amounts(10, 0, 10), "W1"),
                                  // Quarter digit without a quarter record.
                                  transaction("0125", amounts(20, 0, 20), "W1"),
                                  // Already posted: skipped.
                                  transaction("0072", amounts(999, 0, 999), "OLD", "X"),
                                  // A negative correction.
                                  transaction("0121", amounts(-25, -1.91, -20), "CORR"),
                              });
  }
  TestRig rig;
};

TEST_F(Posting, AddsOpenTransactionsAndKeepsTheUnpostedOnes) {
  enter_date(rig);
  rig.keys.key(" ");  // no master record for 099
  rig.keys.key(" ");  // no quarter 5 for 012

  post_transactions(rig.s.store, rig.s.print, rig.s);

  const Amounts q72 = quarter(rig.s, "0072");
  EXPECT_EQ(q72.regular_pay, 1300);
  EXPECT_EQ(q72.net_pay, 1040);
  const Amounts q122 = quarter(rig.s, "0122");
  EXPECT_EQ(q122.regular_pay, 50);
  EXPECT_EQ(q122.fica, 3.83);
  EXPECT_EQ(q122.net_pay, 46.17);
  const Amounts q121 = quarter(rig.s, "0121");
  EXPECT_EQ(q121.regular_pay, -25);
  EXPECT_EQ(q121.fica, -1.91);
  EXPECT_EQ(q121.net_pay, -20);
  EXPECT_EQ(quarter(rig.s, "0071").regular_pay, 0);

  // The two that could not be posted stay open, so the file is kept.
  EXPECT_EQ(flags(rig.s), "XXX  XX");
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(rig.keys.beep_count(), 2);

  std::vector<std::string> lines = journal_heading();
  testing::append(lines, journal_entries());
  // The summary is what was added to the master file: 325.00, 1.92 and 266.17.
  EXPECT_EQ(rig.printer.text(),
            page(lines) + summary("      325.00", "        1.92", "      266.17"));

  EXPECT_TRUE(screen_is(rig.screen_text(), kFinishedScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kFinishedColours));
  EXPECT_FALSE(rig.s.trans_file.is_open());
  EXPECT_FALSE(rig.s.master_file.is_open());
  EXPECT_FALSE(rig.s.index_file.is_open());
}

// Lines that are still on their way to the printer file when a group would commit:
// the group is not committed, and every transaction in it stays open.
TEST_F(Posting, PrinterThatCannotTakeTheGroupsLinesPostsNothingOfIt) {
  enter_date(rig);
  rig.keys.key(" ");
  rig.keys.key(" ");
  rig.printer.fail_flush(error_code::kDeviceIo);
  EXPECT_THROW(post_transactions(rig.s.store, rig.s.print, rig.s), PrinterFault);
  close_all_files(rig.s);
  EXPECT_EQ(flags(rig.s), "     X ");
  EXPECT_EQ(quarter(rig.s, "0072").regular_pay, 1000);
}

TEST_F(Posting, SecondRunPostsOnlyWhatWasLeftAndThenDeletesTheFile) {
  enter_date(rig);
  rig.keys.key(" ");
  rig.keys.key(" ");
  post_transactions(rig.s.store, rig.s.print, rig.s);

  // The operator adds employee 099 and deletes the quarter-5 transaction.
  open_employees(rig.s, rig.s.store);
  testing::add_employee_records(rig.s, "099", "NEW HIRE");
  close_master_files(rig.s);
  open_trans_file(rig.s);
  rig.s.trans_recno = 6;
  read_transaction(rig.s);
  rig.s.trans.posted_flag = "X";
  write_transaction(rig.s);
  close_trans_file(rig.s);

  rig.printer.bytes.clear();
  enter_date(rig);
  post_transactions(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> lines = journal_heading();
  lines.push_back(" 099    NEW HIRE            ");
  lines.push_back("        W1             10.00       0.00       0.00       0.00       0.00");
  lines.push_back("                        0.00       0.00       0.00       0.00      10.00");
  EXPECT_EQ(rig.printer.text(),
            page(lines) + summary("       10.00", "        0.00", "       10.00"));
  EXPECT_EQ(quarter(rig.s, "0992").regular_pay, 10);
  EXPECT_EQ(quarter(rig.s, "0072").regular_pay, 1300);
  EXPECT_EQ(testing::read_file_bytes("QUILLRTN.TRN"), "");
  EXPECT_FALSE(std::filesystem::exists("QUILLRTN.TRN"));

  // Afterwards the register shows the no-transactions screen at once...
  rig.printer.bytes.clear();
  rig.keys.key(" ");
  print_transaction_register(rig.s.store, rig.s.print, rig.s);
  EXPECT_TRUE(screen_is(rig.screen_text(), kNoTransactionsScreen));
  // ...and posting after its date prompt.
  enter_date(rig);
  rig.keys.key(" ");
  post_transactions(rig.s.store, rig.s.print, rig.s);
  EXPECT_TRUE(screen_is(rig.screen_text(), kNoTransactionsScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kNoTransactionsColours));
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(rig.printer.text(), "");
}

TEST_F(Posting, NoMasterMessage) {
  enter_date(rig);
  // The script ends while the first message waits for its key.
  try {
    post_transactions(rig.s.store, rig.s.print, rig.s);
    FAIL() << "the run did not wait";
  } catch (const OutOfKeys&) {
  }
  EXPECT_TRUE(screen_is(rig.screen_text(), kNoMasterScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kNoMasterColours));
  EXPECT_EQ(rig.keys.beep_count(), 1);
}

// The counter's own text for every value it makes, against the picture's.
TEST(PostingScreen, CounterTextIsThePictures) {
  const PrintTemplate picture{"#####"};
  char text[kCounterWidth];
  for (int value = 0; value <= kCounterMax; ++value) {
    ASSERT_EQ(counter_text(value, text), format_using(picture, {static_cast<double>(value)}))
        << value;
  }
}

TEST(PostingScreen, LayoutAndEmptyDateRefused) {
  TestRig rig;
  // An empty date is refused with a beep and the prompt runs again; the script ends
  // while it waits.
  rig.keys.key(keys::kEnter);
  EXPECT_THROW(post_transactions(rig.s.store, rig.s.print, rig.s), OutOfKeys);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kDateScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kDateColours));
  EXPECT_EQ(rig.con.cursor().row, 12);
  EXPECT_EQ(rig.con.cursor().column, 42);
}

TEST_F(Posting, PrinterTimeOutLeavesPostedOnesMarked) {
  enter_date(rig);
  // The printer fails 20 bytes into the amount lines of the third transaction: the two
  // before it are posted, it stays open, since its journal lines did not all print.
  const std::vector<std::string> entries = journal_entries();
  std::vector<std::string> whole_lines = journal_heading();
  whole_lines.insert(whole_lines.end(), entries.begin(), entries.begin() + 7);
  const std::string printed = joined(whole_lines) + entries[7].substr(0, 20);
  const size_t bytes = printed.size();
  rig.printer.fail_at(static_cast<long>(bytes) + 1, error_code::kDeviceTimeout);
  try {
    post_transactions(rig.s.store, rig.s.print, rig.s);
    FAIL() << "the printer fault did not leave posting";
  } catch (const PrinterFault& fault) {
    EXPECT_EQ(fault.code, error_code::kDeviceTimeout);
  }
  EXPECT_EQ(rig.printer.bytes.size(), bytes);
  EXPECT_EQ(rig.printer.text(), printed);
  // The screen as it stood: the progress line at the third transaction.
  EXPECT_TRUE(screen_is(rig.screen_text(), kPostingScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kPostingColours));
  close_all_files(rig.s);
  EXPECT_EQ(flags(rig.s), "XX   X ");
  EXPECT_EQ(quarter(rig.s, "0072").regular_pay, 1100);
  EXPECT_EQ(quarter(rig.s, "0122").regular_pay, 50);
  EXPECT_EQ(quarter(rig.s, "0121").regular_pay, 0);

  // A second run posts only the rest, the third transaction first.
  rig.printer.bytes.clear();
  enter_date(rig);
  rig.keys.key(" ");
  rig.keys.key(" ");
  post_transactions(rig.s.store, rig.s.print, rig.s);
  std::vector<std::string> lines = journal_heading();
  lines.push_back(" 007    SMITH JOHN          ");
  lines.push_back("        W2            200.00       0.00       0.00       0.00       0.00");
  lines.push_back("                        0.00       0.00       0.00       0.00     160.00");
  lines.push_back(" 012    JONES MARY          ");
  lines.push_back(" 012    JONES MARY          ");
  lines.push_back("        CORR          -25.00       0.00      -1.91       0.00       0.00");
  lines.push_back("                        0.00       0.00       0.00       0.00     -20.00");
  EXPECT_EQ(rig.printer.text(),
            page(lines) + summary("      175.00", "       -1.91", "      140.00"));
  EXPECT_EQ(quarter(rig.s, "0072").regular_pay, 1300);
  EXPECT_EQ(quarter(rig.s, "0121").regular_pay, -25);
  EXPECT_EQ(flags(rig.s), "XXX  XX");
}

TEST(PostingThroughTheMenu, PrinterOutOfPaperIsFatal) {
  TestRig rig;
  testing::write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  testing::write_file_bytes(
      "QUILLNAM.DTA",
      "\"11-1111111\",\"WH1\",\"UT1\",7000,\"LW1\",45000,\"STATE\",\"CITY\",\"ACME TOOL CO\","
      "\"1 MAIN ST\",\"SPRINGFIELD IL 62701\"\r\n");
  add_employees(rig.s);
  write_transactions(rig.s, {transaction("0072", amounts(100, 0, 80), "W1")});
  // Out of paper 10 bytes into the amount lines, after the heading and the employee
  // line: the transaction's lines did not all print, so it is not posted.
  const std::string printed =
      joined(journal_heading()) + joined({" 007    SMITH JOHN          "}) + "        W1";
  rig.printer.fail_at(static_cast<long>(printed.size()) + 1, error_code::kOutOfPaper);
  rig.keys.type("4");
  rig.keys.key(keys::kEnter);
  enter_date(rig);
  EXPECT_EQ(start_up(rig.s), 1);
  EXPECT_EQ(rig.row(1), "     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE.");
  EXPECT_EQ(rig.printer.bytes.size(), printed.size());
  EXPECT_EQ(rig.printer.text(), printed);
  EXPECT_EQ(flags(rig.s), " ");
  EXPECT_EQ(quarter(rig.s, "0072").regular_pay, 1000);
  EXPECT_EQ(quarter(rig.s, "0072").net_pay, 800);
}

}  // namespace
}  // namespace quillary
