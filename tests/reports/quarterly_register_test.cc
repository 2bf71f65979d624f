// The quarterly payroll register: start screen, excess arithmetic, skipping rules,
// pages of 13 employees, missing quarter records and a new run after out of paper
// (the printer trap: printer_trap_test.cc).
#include "reports/quarterly_register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/errors.h"
#include "platform/keys.h"
#include "reports/quarterly_fixture.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using testing::kRule;
using testing::lines_of;
using testing::page;
using testing::quarterly_colours;
using testing::quarterly_screen;
using testing::screen_colours;
using testing::screen_is;
using testing::StartMoment;
using testing::TestRig;
using testing::wages;

// Ten lines, so the first employee starts at index 10. Quarter 3 and the date 12/31/26 are part of
// the text, which ties this heading to runs answered with exactly those values.
const std::vector<std::string> kHeadingQ3 = {
    "   ",
    "",
    "",
    kRule,
    "ACME TOOL CO                  QUARTER NO    3  REGISTER         12/31/26",
    "EMP#   SOCIAL-SEC-NO   NAME                             WAGES    OVERAGE",
    "                                   FICA     FED WH   STATE WH   LOCAL WH",
    "                               DEDUCT 1   DEDUCT 2   DEDUCT 3    NET PAY",
    kRule,
    "",
};

// The register's start screen (quarterly_fixture.h): the title brown.
const testing::QuarterlyStart kRegisterStart = {"QUARTERLY PAYROLL REGISTER", 'b',
                                                "PRESS ENTER TO PRINT REPORT"};

// At its first prompt (the date and answer fields show nothing before their turn).
const std::string kStartScreen = quarterly_screen(kRegisterStart, {});
const std::string kStartColours = quarterly_colours(kRegisterStart, StartMoment::kQuarterPrompt);

// After quarter 9, no date and C.
const std::string kCancelledScreen =
    quarterly_screen(kRegisterStart, {.quarter = "9", .answer = "C"});

// While the register prints, at the last employee walked.
const std::string kPrintingScreen =
    quarterly_screen(kRegisterStart, {.quarter = "3", .date = "12/31/26", .employee = "004"});
const std::string kPrintingColours = quarterly_colours(kRegisterStart, StartMoment::kPrinting);

// Foreground and background share one attribute, the background shifted up by four bits; the shift
// is done before the bar. The letters must cover the colours of this report's screens, and red is
// not among them.
const std::initializer_list<testing::ColourLetter> kLegend = {
    {'c', kCyan}, {'b', kBrown}, {'g', kGreen}, {'W', kBlack | kLightGrey << 4}};

// The payroll rig running the register, with the given state maximum.
class RegisterRig : public testing::PayrollRig {
 public:
  // This report has no prompt for the maximum and takes the employer's figure as it stands, so a
  // test sets it here or changes it before the run.
  explicit RegisterRig(double state_maximum = 7000) : PayrollRig(print_quarterly_register) {
    t.s.employer.state_maximum = state_maximum;
  }
};

TEST(QuarterlyRegister, PrintsOneQuarterPageWithTotals) {
  RegisterRig r;
  Amounts q3 = wages(2500, 500);
  q3.fica = 229.50;
  q3.federal_wh = 450;
  q3.state_wh = 120.25;
  q3.local_wh = 30;
  q3.deduction_1 = 10;
  q3.deduction_2 = 20;
  q3.net_pay = 2140.25;
  r.employee("001", "JONES MARY", {wages(3000), wages(3000), q3, wages(3000)});
  // Wages earlier in the year but only withholdings in quarter 3: left out, and its
  // withholdings stay out of the totals.
  Amounts only_withholding;
  only_withholding.fica = 76.50;
  only_withholding.federal_wh = 100;
  r.employee("002", "SMITH JOHN", {wages(1000), {}, only_withholding, {}});
  Amounts lee = wages(1500.40);
  lee.fica = 114.78;
  lee.federal_wh = 200;
  lee.state_wh = 45;
  lee.net_pay = 1140.62;
  r.employee("003", "LEE KIM", {{}, {}, lee, {}}, "987-65-4321");
  // A correction that leaves the quarter's wages negative: not printed.
  Amounts negative = wages(-50);
  negative.federal_wh = 5;
  r.employee("004", "DOE JANE", {wages(500), wages(500), negative, {}});

  std::vector<std::string> expected = kHeadingQ3;
  const std::vector<std::string> body = {
      " 001    123-45-6789    JONES MARY                    3,000.00   2,000.00",
      "                                 229.50     450.00     120.25      30.00",
      "                                  10.00      20.00       0.00   2,140.25",
      "",
      " 003    987-65-4321    LEE KIM                       1,500.40       0.00",
      "                                 114.78     200.00      45.00       0.00",
      "                                   0.00       0.00       0.00   1,140.62",
      "",
      "",
      kRule,
      "  TOTALS              2 EMPLOYEES                    4,500.40   2,000.00",
      "                                 344.28     650.00     165.25      30.00",
      "                                  10.00      20.00       0.00   3,280.87",
  };
  expected.insert(expected.end(), body.begin(), body.end());

  EXPECT_EQ(r.run("3\r12/31/26\r\r"), page(expected));
  EXPECT_TRUE(screen_is(r.t.screen_text(), kPrintingScreen));
  EXPECT_TRUE(screen_is(screen_colours(r.t.con, kLegend), kPrintingColours));
  EXPECT_FALSE(r.t.s.index_file.is_open());
  EXPECT_FALSE(r.t.s.master_file.is_open());
  EXPECT_EQ(r.t.keys.beep_count(), 0);
}

// The excess is what the year's wages up to the quarter exceed the maximum by, held between zero
// and the quarter's wages. At 7000, quarter 2 has 6000 - 7000, which counts as 0; quarter 4 has
// 12000 - 7000 = 5000, cut to the 3000 earned in it. A maximum of 0 makes all wages excess.
TEST(QuarterlyRegister, ExcessNeverExceedsTheQuarterWages) {
  struct Case {
    double maximum;
    std::string quarter;
    std::string line;
  };
  const Case cases[] = {
      {7000, "1", " 001    123-45-6789    JONES MARY                    3,000.00       0.00"},
      {7000, "2", " 001    123-45-6789    JONES MARY                    3,000.00       0.00"},
      {7000, "3", " 001    123-45-6789    JONES MARY                    3,000.00   2,000.00"},
      {7000, "4", " 001    123-45-6789    JONES MARY                    3,000.00   3,000.00"},
      {0, "1", " 001    123-45-6789    JONES MARY                    3,000.00   3,000.00"},
      // Exactly at the maximum: an excess below 0.01 is none.
      {6000, "2", " 001    123-45-6789    JONES MARY                    3,000.00       0.00"},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so neither the employee nor the printed text of the case before is
    // still there.
    RegisterRig r(c.maximum);
    r.employee("001", "JONES MARY", {wages(3000), wages(3000), wages(3000), wages(3000)});
    const auto lines = lines_of(r.run(c.quarter + "\r12/31/26\r\r"));
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines[10], c.line) << "maximum " << c.maximum << " quarter " << c.quarter;
    // The totals of one employee equal that employee's own figures. The wages fill columns 52 to
    // 61 and the excess follows from column 62, so its expected text is cut from the same place in
    // the employee line.
    EXPECT_EQ(lines[16].substr(51), "  3,000.00" + c.line.substr(61))
        << "totals, maximum " << c.maximum << " quarter " << c.quarter;
  }
}

// Ten heading lines and 13 blocks of four make 62, and four blanks fill the page to 66. The page
// is closed as soon as it is full, so a second page follows that holds only the totals.
TEST(QuarterlyRegister, ThirteenEmployeesFillAPage) {
  RegisterRig r;
  for (int i = 1; i <= 13; ++i) {
    // Adding 10 first gives the two digits that a single leading zero turns into a three-character
    // number, 011 to 023.
    r.employee("0" + std::to_string(10 + i), "EMPLOYEE", {{}, {}, wages(100), {}});
  }
  const auto lines = lines_of(r.run("3\r12/31/26\r\r"));
  ASSERT_EQ(lines.size(), 132u);
  // The 13th employee starts at index 10 + 12 * 4 = 58.
  EXPECT_EQ(lines[58], " 023    123-45-6789    EMPLOYEE                        100.00       0.00");
  for (int i = 62; i < 66; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  // Page 2: the heading again, then only the totals.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[66 + i], kHeadingQ3[i]) << "line " << i + 1;
  EXPECT_EQ(lines[76], "");
  EXPECT_EQ(lines[77], kRule);
  // The totals run over the whole report and not over one page: all 13 employees are counted here
  // although this page has none.
  EXPECT_EQ(lines[78], "  TOTALS             13 EMPLOYEES                    1,300.00       0.00");
  // Indexes 79 and 80 are the second and third totals lines, so the blanks begin at 81.
  for (size_t i = 81; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
}

// The 14th employee is the first on page 2, at index 66 + 10 = 76. The totals follow six lines
// later and still include the 13 from page 1.
TEST(QuarterlyRegister, FourteenthEmployeeStartsPageTwo) {
  RegisterRig r;
  for (int i = 1; i <= 14; ++i) {
    r.employee("0" + std::to_string(10 + i), "EMPLOYEE", {{}, {}, wages(100), {}});
  }
  const auto lines = lines_of(r.run("3\r12/31/26\r\r"));
  ASSERT_EQ(lines.size(), 132u);
  EXPECT_EQ(lines[76], " 024    123-45-6789    EMPLOYEE                        100.00       0.00");
  EXPECT_EQ(lines[82], "  TOTALS             14 EMPLOYEES                    1,400.00       0.00");
}

// An overflowing amount is printed in full behind a percent sign and is one character longer than
// its field. Two of them stretch the line from 72 to 74 characters, still inside the width, so it
// stays in one piece and the page keeps its 66 lines.
TEST(QuarterlyRegister, OverflowingWagesMoveTheLine) {
  RegisterRig r;
  // With no maximum the excess equals the wages, so the second column overflows too.
  r.t.s.employer.state_maximum = 0;
  r.employee("001", "JONES MARY", {wages(1234567.8), {}, {}, {}});
  const auto lines = lines_of(r.run("1\r12/31/26\r\r"));
  ASSERT_EQ(lines.size(), 66u);
  EXPECT_EQ(lines[10],
            " 001    123-45-6789    JONES MARY                  %1234567.8  %1234567.8 ");
  EXPECT_EQ(lines[16],
            "  TOTALS              1 EMPLOYEES                  %1234567.8  %1234567.8 ");
}

TEST(QuarterlyRegister, MissingQuarterRecordSkipsOnlyThatEmployee) {
  RegisterRig r;
  // 002 was cut short after its second quarter record.
  r.employee("001", "JONES MARY", {{}, wages(100), wages(100), {}});
  r.employee("002", "SMITH JOHN", {{}, wages(200)});
  r.employee("003", "LEE KIM", {{}, wages(300), wages(300), {}});

  const auto q3 = lines_of(r.run("3\r12/31/26\r\r"));
  ASSERT_EQ(q3.size(), 66u);
  EXPECT_EQ(q3[10], " 001    123-45-6789    JONES MARY                      100.00       0.00");
  EXPECT_EQ(q3[14], " 003    123-45-6789    LEE KIM                         300.00       0.00");
  EXPECT_EQ(q3[20], "  TOTALS              2 EMPLOYEES                      400.00       0.00");

  r.t.printer.bytes.clear();
  r.t.keys.type("2\r12/31/26\r\r");
  print_quarterly_register(r.t.s.store, r.t.s.print, r.t.s);
  const auto q2 = lines_of(r.t.printer.text());
  ASSERT_EQ(q2.size(), 66u);
  EXPECT_EQ(q2[14], " 002    123-45-6789    SMITH JOHN                      200.00       0.00");
  EXPECT_EQ(q2[24], "  TOTALS              3 EMPLOYEES                      600.00       0.00");
}

TEST(QuarterlyRegister, EntriesThatAreNotTheQuarterRecordsAreNotTakenAsThem) {
  // 001 has lost the index entry of its second quarter record (the next entry is its
  // third): it is not printed for quarter 3, and the walk goes on to 002 and 003.
  RegisterRig r;
  r.employee("001", "JONES MARY", {wages(100), wages(100), wages(100), wages(100)});
  r.employee("002", "SMITH JOHN", {wages(200), wages(200), wages(200), wages(200)});
  r.employee("003", "LEE KIM", {wages(300), wages(300), wages(300), wages(300)});
  State& s = r.t.s;
  s.index.entry_key = "0012";
  s.index.index_command = "D";
  s.index.index_request();

  const auto q3 = lines_of(r.run("3\r12/31/26\r\r"));
  ASSERT_EQ(q3.size(), 66u);
  EXPECT_EQ(q3[10], " 002    123-45-6789    SMITH JOHN                      200.00       0.00");
  EXPECT_EQ(q3[14], " 003    123-45-6789    LEE KIM                         300.00       0.00");
  EXPECT_EQ(q3[20], "  TOTALS              2 EMPLOYEES                      500.00       0.00");

  // Quarter 1 is complete for all three.
  r.t.printer.bytes.clear();
  r.t.keys.type("1\r12/31/26\r\r");
  print_quarterly_register(r.t.s.store, r.t.s.print, r.t.s);
  const auto q1 = lines_of(r.t.printer.text());
  ASSERT_EQ(q1.size(), 66u);
  EXPECT_EQ(q1[24], "  TOTALS              3 EMPLOYEES                      600.00       0.00");
}

TEST(QuarterlyRegister, QuarterRecordUnderAnotherKeyIsADamagedFile) {
  // The second quarter record of 002 carries another employee's key: the run stops
  // (the unrecoverable stop) instead of printing or skipping it.
  RegisterRig r;
  r.employee("001", "JONES MARY", {wages(100), wages(100), wages(100), wages(100)});
  r.employee("002", "SMITH JOHN", {wages(200), wages(200), wages(200), wages(200)});
  State& s = r.t.s;
  // Each employee has five records, one of its own and then four quarters. The records of 002
  // begin at 7, so its second quarter is 7 + 2 = 9.
  s.master_recno = 9;  // records: 2-6 employee 001, 7-11 employee 002
  read_quarter_record(s);
  // Proves that record 9 is the intended one before it is altered; a change in the file layout
  // would stop the test here.
  ASSERT_EQ(s.master.master_key, "0022");
  s.master.master_key = "0992";
  // The changed key goes back to the same record number while the index still leads there under
  // 0022. It is this disagreement that stops the run; an entry missing from the index, by
  // contrast, only skips the employee.
  write_quarter_record(s);
  // The damage is in quarter 2 and the report is for quarter 3, yet it is noticed, because the
  // earlier quarters are read for the year's wages.
  EXPECT_THROW(r.run("3\r12/31/26\r\r"), DeviceError);
}

TEST(QuarterlyRegister, CancelPrintsNothingAndOpensNothing) {
  // The quarter entry is not even checked when the answer is C.
  TestRig rig;
  rig.keys.type("9\r\rc\r");
  print_quarterly_register(rig.s.store, rig.s.print, rig.s);
  EXPECT_EQ(rig.printer.text(), "");
  EXPECT_EQ(rig.keys.beep_count(), 0);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_FALSE(std::filesystem::exists("QUILLR.DAT"));
  EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX"));
  EXPECT_TRUE(screen_is(rig.screen_text(), kCancelledScreen));
}

TEST(QuarterlyRegister, StartScreenAtTheQuarterPrompt) {
  TestRig rig;
  EXPECT_THROW(print_quarterly_register(rig.s.store, rig.s.print, rig.s), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kStartScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kStartColours));
  EXPECT_EQ(rig.con.cursor().row, 9);
  EXPECT_EQ(rig.con.cursor().column, 45);
}

TEST(QuarterlyRegister, QuarterOutsideOneToFourAsksAgain) {
  // Letters are not taken by the quarter field, so "x" leaves it empty.
  for (const std::string quarter : {"0", "5", "x", "", "."}) {
    TestRig rig;
    rig.keys.type(quarter + "\r12/31/26\r\r");
    rig.keys.type("\r\rC\r");
    print_quarterly_register(rig.s.store, rig.s.print, rig.s);
    EXPECT_EQ(rig.keys.beep_count(), 1) << "quarter '" << quarter << "'";
    EXPECT_EQ(rig.printer.text(), "") << "quarter '" << quarter << "'";
    EXPECT_EQ(rig.keys.keys_left(), 0u) << "quarter '" << quarter << "'";
    // The start screen again, its fields empty.
    EXPECT_EQ(rig.text_at(10, 45, 8), "        ") << "quarter '" << quarter << "'";
  }
}

TEST(QuarterlyRegister, EscWhereAllowedIsAnEmptyQuarter) {
  TestRig rig;
  rig.s.prompts.escape_allowed = true;
  rig.keys.key(keys::kEsc);
  rig.keys.type("\r\rc\r");
  print_quarterly_register(rig.s.store, rig.s.print, rig.s);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_EQ(rig.printer.text(), "");
}

TEST(QuarterlyRegister, EmptyIndexBeepsAndPrintsNothing) {
  RegisterRig r;
  EXPECT_EQ(r.run("2\r12/31/26\r\r"), "");
  EXPECT_EQ(r.t.keys.beep_count(), 1);
  EXPECT_FALSE(r.t.s.master_file.is_open());
}

// The trap itself: printer_trap_test.cc.
TEST(QuarterlyRegister, AfterOutOfPaperANewRunStartsAfresh) {
  RegisterRig r;
  r.employee("001", "JONES MARY", {wages(3000), wages(3000), wages(3000), wages(3000)});
  close_master_files(r.t.s);
  std::vector<std::string> expected = kHeadingQ3;
  testing::append(expected,
                  {
                      " 001    123-45-6789    JONES MARY                    3,000.00   2,000.00",
                      "                                   0.00       0.00       0.00       0.00",
                      "                                   0.00       0.00       0.00       0.00",
                      "",
                      "",
                      kRule,
                      "  TOTALS              1 EMPLOYEES                    3,000.00   2,000.00",
                      "                                   0.00       0.00       0.00       0.00",
                      "                                   0.00       0.00       0.00       0.00",
                  });
  const std::string report = page(expected);
  // Out of paper in the middle of the totals line: by then the run has counted the
  // employee, its wages and its lines on the page. Printing stops at the failed byte.
  const size_t fault = report.find("  TOTALS") + 20;
  r.t.printer.fail_at(static_cast<long>(fault) + 1, error_code::kOutOfPaper);
  r.t.keys.type("3\r12/31/26\r\r");
  r.t.keys.key("x");  // the key the trap waits for
  EXPECT_THROW(print_quarterly_register(r.t.s.store, r.t.s.print, r.t.s), BackToMenu);
  EXPECT_EQ(r.t.printer.text().size(), fault);
  EXPECT_EQ(r.t.printer.text(), report.substr(0, fault));

  // Nothing of the abandoned run carries over into the next one.
  r.t.printer.bytes.clear();
  r.t.keys.type("3\r12/31/26\r\r");
  print_quarterly_register(r.t.s.store, r.t.s.print, r.t.s);
  EXPECT_EQ(r.t.printer.text(), report);
  const auto lines = lines_of(r.t.printer.text());
  ASSERT_EQ(lines.size(), 66u);
  EXPECT_EQ(lines[16], "  TOTALS              1 EMPLOYEES                    3,000.00   2,000.00");
}

}  // namespace
}  // namespace quillary
