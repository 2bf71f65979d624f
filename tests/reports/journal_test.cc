// The payroll journal operations on their own: heading, entries, page breaks and the
// summary page, against lines written from the layout.
#include "reports/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::append;
using testing::page;
using testing::TestRig;

// The parentheses matter: they give 72 '=' signs, the full width of an amount line, where braces
// would give a string of two characters.
const std::string kWide(72, '=');
const char kHeading1[] = " EMP#   EMPLOYEE     REGULAR    PREMIUM       FICA    FED. WH   STATE WH";
const char kHeading2[] = "        REF         LOCAL WH  DEDUCT #1  DEDUCT #2  DEDUCT #3    NET PAY";

// Ten lines, the count start_journal leaves in lines_on_page. The first holds three blanks where a
// continuation page has an empty line, so the exact bytes of the two openings differ.
std::vector<std::string> first_heading() {
  return {"   ",
          "",
          "",
          kWide,
          " ACME TOOL CO                     PAYROLL JOURNAL          12-31-2026   ",
          "",
          kHeading1,
          kHeading2,
          kWide,
          ""};
}

// Eight lines, since the line with employer and date and the blank line below it are left out.
// That decides what fits: 8 + 18 * 3 = 62 fills a page exactly, while 10 + 18 * 3 = 64 runs past
// it.
std::vector<std::string> continuation_heading() {
  return {"", "", "", kWide, kHeading1, kHeading2, kWide, ""};
}

// The summary of an all-zero Amounts, 22 lines long. EighteenEntriesLeaveAHeadingOnlyPage replaces
// elements 7, 9 and 21 by position, so a line added or removed here shifts what that test
// overwrites.
std::vector<std::string> zero_summary() {
  return {"",
          "",
          "",
          kWide,
          "                           PAYROLL JOURNAL SUMMARY",
          kWide,
          "",
          "     Regular Pay                        0.00",
          "     Premium Pay                        0.00",
          "       TOTAL GROSS PAY                                         0.00",
          "",
          "     Federal FICA                       0.00",
          "     Federal Withholding                0.00",
          "     State Withholding                  0.00",
          "     Local Withholding                  0.00",
          "     Deduction No 1                     0.00",
          "     Deduction No 2                     0.00",
          "     Deduction No 3                     0.00",
          "       TOTAL DEDUCTIONS                                        0.00",
          "                                                       ============",
          "",
          "       TOTAL NET PAY                                           0.00"};
}

TEST(PayrollJournal, NothingPostedGivesHeadingPageAndZeroSummary) {
  TestRig rig;
  start_journal(rig.s.print, "ACME TOOL CO", "12-31-2026");
  EXPECT_EQ(rig.s.print.lines_on_page, 10);
  finish_journal(rig.s.print, Amounts{});
  EXPECT_EQ(rig.printer.text(), page(first_heading()) + page(zero_summary()));
  // The summary has a page of its own and the count starts again with it: 22, not 10 + 22.
  EXPECT_EQ(rig.s.print.lines_on_page, 22);
}

TEST(PayrollJournal, EntriesAndSummaryArithmetic) {
  TestRig rig;
  // Both texts are longer than their fields: the name is cut after NAME, and the date, 14
  // characters in a field of 13, loses its last letter.
  start_journal(rig.s.print, "A VERY LONG EMPLOYER NAME THAT IS CUT", "FOURTEEN CHARS");
  Amounts a;
  a.regular_pay = 1500;
  a.premium_pay = 250.25;
  a.fica = 133.9;
  a.federal_wh = 200;
  a.state_wh = 50;
  a.local_wh = 10;
  a.deduction_1 = 5;
  a.deduction_2 = 2.5;
  a.deduction_3 = 0.1;
  a.net_pay = 1348.75;
  journal_employee_line(rig.s.print, "007", "SMITH JOHN");
  journal_amount_lines(rig.s.print, "PAY01", a);
  journal_employee_line(rig.s.print, "012", "NO QUARTER RECORD");
  // Closes an entry that has no amounts. It prints no line of its own, so the page stands at 10 +
  // 3 + 1 = 14.
  journal_not_posted(rig.s.print);
  EXPECT_EQ(rig.s.print.lines_on_page, 14);

  // The copy keeps the deductions and the net pay of 1348.75 while the two pay fields change
  // below, so gross pay less deductions no longer gives the net pay and the summary shows which
  // one it prints.
  Amounts totals = a;
  totals.regular_pay = 12345678.9;  // overflows the 12-wide summary field
  // Rounds to zero at two decimals but keeps its sign, hence -0.00. It also reaches the gross pay,
  // 12345678.9 - 0.004 = 12345678.896, so the sum is taken from unrounded values.
  totals.premium_pay = -0.004;
  finish_journal(rig.s.print, totals);

  std::vector<std::string> first = {
      "   ",
      "",
      "",
      kWide,
      " A VERY LONG EMPLOYER NAME        PAYROLL JOURNAL          FOURTEEN CHAR",
      "",
      kHeading1,
      kHeading2,
      kWide,
      "",
      " 007    SMITH JOHN          ",
      "        PAY01       1,500.00     250.25     133.90     200.00      50.00",
      "                       10.00       5.00       2.50       0.10   1,348.75",
      " 012    NO QUARTER RECORD   ",
  };
  // With its commas 12,345,678.90 needs 13 columns, one too many. The field then gives a percent
  // sign, the plain unrounded digits and a blank, which also breaks the alignment of the line.
  std::vector<std::string> summary = {
      "", "", "", kWide, "                           PAYROLL JOURNAL SUMMARY", kWide, "",
      "     Regular Pay                %12345678.9 ",
      "     Premium Pay                       -0.00",
      "       TOTAL GROSS PAY                                 %12345678.896 ", "",
      "     Federal FICA                     133.90",
      "     Federal Withholding              200.00",
      "     State Withholding                 50.00",
      "     Local Withholding                 10.00",
      "     Deduction No 1                     5.00",
      "     Deduction No 2                     2.50",
      "     Deduction No 3                     0.10",
      // 200 + 133.9 + 50 + 10 + 5 + 2.5 + 0.1
      "       TOTAL DEDUCTIONS                                      401.50",
      "                                                       ============", "",
      // Net pay as stored, not gross pay less deductions.
      "       TOTAL NET PAY                                       1,348.75"};
  EXPECT_EQ(rig.printer.text(), page(first) + page(summary));
}

// A posted entry of regular pay 10 and net pay 8 for employee 001.
std::vector<std::string> entry() {
  // Three lines for each posted employee. The name is padded to 20 characters; the ten amounts
  // follow the two heading lines, regular pay first and net pay last.
  return {" 001    WORKER              ",
          "        R              10.00       0.00       0.00       0.00       0.00",
          "                        0.00       0.00       0.00       0.00       8.00"};
}

// The fields not set here must start at zero, as entry() expects 0.00 for them. Net pay need not
// follow from the others, because the journal prints it as given.
Amounts ten_and_eight() {
  Amounts a;
  a.regular_pay = 10;
  a.net_pay = 8;
  return a;
}

TEST(PayrollJournal, EighteenEntriesLeaveAHeadingOnlyPage) {
  TestRig rig;
  start_journal(rig.s.print, "ACME TOOL CO", "12-31-2026");
  for (int i = 0; i < 18; ++i) {
    journal_employee_line(rig.s.print, "001", "WORKER");
    journal_amount_lines(rig.s.print, "R", ten_and_eight());
  }
  // The page is checked after a whole entry, not after each line. Seventeen entries make 10 + 51 =
  // 61 lines and stay; the 18th employee line makes 62, yet its amounts still follow on that page,
  // and only at 64 does the new heading come.
  EXPECT_EQ(rig.s.print.lines_on_page, 8);
  // The journal is handed its totals and does not add up the entries, so they are worked out here:
  // 18 * 10 = 180 and 18 * 8 = 144.
  Amounts totals;
  totals.regular_pay = 180;
  totals.net_pay = 144;
  finish_journal(rig.s.print, totals);

  std::vector<std::string> first = first_heading();
  for (int i = 0; i < 18; ++i) append(first, entry());
  ASSERT_EQ(first.size(), 64u);
  std::vector<std::string> summary = zero_summary();
  summary[7] = "     Regular Pay                      180.00";
  summary[9] = "       TOTAL GROSS PAY                                       180.00";
  summary[21] = "       TOTAL NET PAY                                         144.00";
  EXPECT_EQ(rig.printer.text(), page(first) + page(continuation_heading()) + page(summary));
}

TEST(PayrollJournal, ContinuationPageHoldsEighteenAndALoneLineCounts) {
  TestRig rig;
  start_journal(rig.s.print, "ACME TOOL CO", "12-31-2026");
  // A lone employee line and 17 entries fill the first page (10 + 1 + 51 = 62 lines).
  journal_employee_line(rig.s.print, "002", "MISSING QUARTER");
  journal_not_posted(rig.s.print);
  for (int i = 0; i < 17; ++i) {
    journal_employee_line(rig.s.print, "001", "WORKER");
    journal_amount_lines(rig.s.print, "R", ten_and_eight());
  }
  // 18 entries on the continuation page (8 + 54 = 62 lines), then the next page.
  for (int i = 0; i < 18; ++i) {
    journal_employee_line(rig.s.print, "001", "WORKER");
    journal_amount_lines(rig.s.print, "R", ten_and_eight());
  }
  // A lone line that ends a page breaks it like an entry.
  for (int i = 0; i < 17; ++i) {
    journal_employee_line(rig.s.print, "001", "WORKER");
    journal_amount_lines(rig.s.print, "R", ten_and_eight());
  }
  // The continuation page stands at 8 + 17 * 3 = 59 lines here. The lone lines take it to 60, 61
  // and 62, and the break comes at 62, not before.
  journal_employee_line(rig.s.print, "002", "MISSING QUARTER");
  journal_not_posted(rig.s.print);
  journal_employee_line(rig.s.print, "002", "MISSING QUARTER");
  journal_not_posted(rig.s.print);
  journal_employee_line(rig.s.print, "002", "MISSING QUARTER");
  journal_not_posted(rig.s.print);
  EXPECT_EQ(rig.s.print.lines_on_page, 8);

  std::vector<std::string> page1 = first_heading();
  page1.push_back(" 002    MISSING QUARTER     ");
  for (int i = 0; i < 17; ++i) append(page1, entry());
  std::vector<std::string> page2 = continuation_heading();
  for (int i = 0; i < 18; ++i) append(page2, entry());
  std::vector<std::string> page3 = continuation_heading();
  for (int i = 0; i < 17; ++i) append(page3, entry());
  for (int i = 0; i < 3; ++i) page3.push_back(" 002    MISSING QUARTER     ");
  ASSERT_EQ(page3.size(), 62u);
  // The fourth page holds the heading; the summary would complete it.
  std::string page4;
  // Joined by hand instead of with page(), because finish_journal is not called and this page is
  // still open.
  for (const std::string& line : continuation_heading()) page4 += line + "\r\n";
  EXPECT_EQ(rig.printer.text(), page(page1) + page(page2) + page(page3) + page4);
}

}  // namespace
}  // namespace quillary
