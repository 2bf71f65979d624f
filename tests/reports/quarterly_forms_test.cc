// The quarterly state forms: the state maximum of one run, the figures shared with the
// register, pages of 43 employees with their own totals, the last page filled to line
// 61, missing quarter records and the state maximum after out of paper (the printer
// trap: printer_trap_test.cc).
#include "reports/quarterly_forms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/keys.h"
#include "reports/quarterly_fixture.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using testing::joined;
using testing::lines_of;
using testing::quarterly_colours;
using testing::quarterly_screen;
using testing::screen_colours;
using testing::screen_is;
using testing::StartMoment;
using testing::TestRig;
using testing::wages;

// The state maximum at the run's first prompt: frame and label brown, the field black
// on light grey while it is edited, offering the employer's 7000.
const char kMaximumScreen[] = R"(









                       ╔═══════════════════════════╗
                       ║ State Maximum:   7000     ║
                       ╚═══════════════════════════╝













)";
// One letter stands for the colour of one screen cell, read through kLegend. The nine W cells in
// columns 42 to 50 are the whole field, not just the four digits of 7000, so a field drawn too
// short or too long fails here even when the text is right.
const char kMaximumColours[] = R"(









                       bbbbbbbbbbbbbbbbbbbbbbbbbbbbb
                       b bbbbbbbbbbbbbb  WWWWWWWWW b
                       bbbbbbbbbbbbbbbbbbbbbbbbbbbbb













)";

// The forms' start screen (quarterly_fixture.h): the title red.
const testing::QuarterlyStart kFormsStart = {"  QUARTERLY PAYROLL FORM  ", 'r',
                                             "INSERT FORMS AND PRESS ENTER"};

// At the quarter prompt.
const std::string kStartScreen = quarterly_screen(kFormsStart, {});
const std::string kStartColours = quarterly_colours(kFormsStart, StartMoment::kQuarterPrompt);

// After quarter 3, no date and C.
const std::string kCancelledScreen = quarterly_screen(kFormsStart, {.quarter = "3", .answer = "C"});

// While the forms print, at the last employee walked.
const std::string kPrintingScreen =
    quarterly_screen(kFormsStart, {.quarter = "3", .date = "12/31/26", .employee = "002"});
const std::string kPrintingColours = quarterly_colours(kFormsStart, StartMoment::kPrinting);

// The shift binds tighter than the bar, so W is a black foreground with light grey moved into the
// background bits of the attribute. An initializer_list only refers to its array; that is fine
// here because at namespace scope the array lives as long as the list itself.
const std::initializer_list<testing::ColourLetter> kLegend = {
    {'c', kCyan}, {'b', kBrown}, {'g', kGreen}, {'r', kRed}, {'W', kBlack | kLightGrey << 4}};

std::vector<std::string> heading(const std::string& page_number) {
  return {
      "   ",
      "",
      "",
      "",
      "",
      "      ACME TOOL CO                                   12/31/26            " + page_number,
      "      1 MAIN ST                ",
      "      SPRINGFIELD IL 62701        ",
      "",
      "",
      "      11-1111111       ST NO WH1       ",
      "",
      "",
      "                                                           STATE QTD  STATE QTD",
      "                                                            TAXABLE     EXCESS",
      "",
  };
}

// The payroll rig running the forms, with the given state maximum.
class FormsRig : public testing::PayrollRig {
 public:
  // Hands the report function to the base rig, which calls it from run(). The maximum goes into
  // the employer's data, so it is what the first prompt offers and what an Enter there accepts.
  explicit FormsRig(double state_maximum = 7000) : PayrollRig(print_quarterly_forms) {
    t.s.employer.state_maximum = state_maximum;
  }
};

// Pads to three digits, so 7 becomes "007" and text order equals number order up to 999.
std::string number_for(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", i);
  return buf;
}

TEST(QuarterlyForms, OnePageFilledToLineSixtyOne) {
  FormsRig r;
  r.employee("001", "JONES MARY", {wages(3000), wages(2000, 1000), wages(2500, 500), wages(3000)});
  Amounts only_withholding;
  only_withholding.state_wh = 40;
  r.employee("002", "SMITH JOHN", {wages(1000), {}, only_withholding, {}});

  std::vector<std::string> expected = heading("1");
  expected.push_back(
      "    123-45-6789    JONES MARY                                3000.00    2000.00");
  for (int line = 18; line <= 62; ++line) expected.push_back("");
  expected.push_back(
      "                        1                                    3000.00    2000.00");
  for (int line = 64; line <= 67; ++line) expected.push_back("");

  // Enter at the state maximum keeps the employer's 7000.
  EXPECT_EQ(r.run("\r3\r12/31/26\r\r"), joined(expected));
  EXPECT_EQ(r.t.keys.beep_count(), 0);
  EXPECT_FALSE(r.t.s.index_file.is_open());
  EXPECT_FALSE(r.t.s.master_file.is_open());
  EXPECT_TRUE(screen_is(r.t.screen_text(), kPrintingScreen));
  EXPECT_TRUE(screen_is(screen_colours(r.t.con, kLegend), kPrintingColours));
}

// The excess is the year's wages up to the quarter less the maximum, never below zero and never
// above the quarter's own wages. With 3000 a quarter and 7000, quarter 3 gives 9000 - 7000 = 2000,
// and quarter 4 gives 12000 - 7000 = 5000, cut to 3000. With 9000 entered, quarter 3 comes to 0
// and quarter 4 to exactly 3000.
TEST(QuarterlyForms, RunMaximumAndSameFiguresAsTheRegister) {
  struct Case {
    std::string maximum_keys;
    std::string quarter;
    std::string figures;  // columns 60 to 79 of the employee line
  };
  // The Ctrl-D and Esc entries carry no \r because these keys end the prompt themselves; an Enter
  // after them would go to the quarter prompt as an empty answer. The entries for letters and
  // plain values need their \r.
  const Case cases[] = {
      // The excess example of the register: 7000 against 3000 a quarter.
      {"\r", "1", "  3000.00       0.00"},
      {"\r", "2", "  3000.00       0.00"},
      {"\r", "3", "  3000.00    2000.00"},
      {"\r", "4", "  3000.00    3000.00"},
      // A maximum entered for this run only.
      {"9000\r", "3", "  3000.00       0.00"},
      {"9000\r", "4", "  3000.00    3000.00"},
      // An emptied entry is 0: every quarter's wages are excess.
      {keys::kCtrlD, "1", "  3000.00    3000.00"},
      // Letters are not taken by the field: the default stays.
      {"ABC\r", "3", "  3000.00    2000.00"},
      // Esc, where an earlier screen left it allowed, ends the prompt with no value.
      {keys::kEsc, "1", "  3000.00    3000.00"},
  };
  for (const Case& c : cases) {
    FormsRig r;
    // Set for every case, though only the Esc case depends on it.
    r.t.s.prompts.escape_allowed = true;
    r.employee("001", "JONES MARY", {wages(3000), wages(3000), wages(3000), wages(3000)});
    // The keys answer the prompts in their order: maximum, quarter, date, and a bare Enter to
    // start printing.
    const auto lines = lines_of(r.run(c.maximum_keys + c.quarter + "\r12/31/26\r\r"));
    // An assertion that stops the test, since the lines indexed below would not exist in a shorter
    // report.
    ASSERT_EQ(lines.size(), 67u);
    EXPECT_EQ(lines[16], "    123-45-6789    JONES MARY                              " + c.figures)
        << "keys '" << c.maximum_keys << "' quarter " << c.quarter;
    EXPECT_EQ(lines[62].substr(59), c.figures)
        << "totals, keys '" << c.maximum_keys << "' quarter " << c.quarter;
    // The value typed at the prompt belongs to the run; the employer's own maximum must stay as it
    // was, also after 9000 or an emptied entry.
    EXPECT_EQ(r.t.s.employer.state_maximum, 7000);
  }
}

TEST(QuarterlyForms, StateMaximumIsOfferedAsAnAmountText) {
  struct Case {
    double maximum;
    std::string shown;
  };
  const Case cases[] = {{7000, " 7000    "}, {0, " 0.000   "}, {1234.5, " 1234.5  "}};
  for (const Case& c : cases) {
    TestRig rig;
    rig.s.employer.state_maximum = c.maximum;
    EXPECT_THROW(print_quarterly_forms(rig.s.store, rig.s.print, rig.s), OutOfKeys);
    EXPECT_EQ(rig.text_at(11, 42, 9), c.shown) << c.maximum;
  }
}

TEST(QuarterlyForms, StateMaximumScreenAtTheFirstPrompt) {
  TestRig rig;
  rig.s.employer.state_maximum = 7000;
  EXPECT_THROW(print_quarterly_forms(rig.s.store, rig.s.print, rig.s), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kMaximumScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kMaximumColours));
  EXPECT_EQ(rig.con.cursor().row, 11);
  EXPECT_EQ(rig.con.cursor().column, 42);
}

TEST(QuarterlyForms, StartScreenAtTheQuarterPrompt) {
  TestRig rig;
  rig.s.employer.state_maximum = 7000;
  rig.keys.key(keys::kEnter);
  EXPECT_THROW(print_quarterly_forms(rig.s.store, rig.s.print, rig.s), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kStartScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kStartColours));
  EXPECT_EQ(rig.con.cursor().row, 9);
  EXPECT_EQ(rig.con.cursor().column, 45);
}

TEST(QuarterlyForms, WrongQuarterReturnsToTheMaximumWithTheValueEntered) {
  for (const std::string quarter : {"0", "5", "x", ""}) {
    TestRig rig;
    rig.s.employer.state_maximum = 7000;
    rig.keys.type("9000\r" + quarter + "\r12/31/26\r\r");
    EXPECT_THROW(print_quarterly_forms(rig.s.store, rig.s.print, rig.s), OutOfKeys);
    EXPECT_EQ(rig.keys.beep_count(), 1) << "quarter '" << quarter << "'";
    EXPECT_EQ(rig.text_at(11, 42, 9), " 9000    ") << "quarter '" << quarter << "'";
    EXPECT_EQ(rig.s.employer.state_maximum, 7000);
    EXPECT_EQ(rig.printer.text(), "");
  }
}

TEST(QuarterlyForms, CancelLeavesTheMaximumAndPrintsNothing) {
  TestRig rig;
  rig.s.employer.state_maximum = 7000;
  rig.keys.type("9000\r3\r\rc\r");
  print_quarterly_forms(rig.s.store, rig.s.print, rig.s);
  EXPECT_EQ(rig.printer.text(), "");
  EXPECT_EQ(rig.s.employer.state_maximum, 7000);
  EXPECT_FALSE(std::filesystem::exists("QUILLR.DAT"));
  EXPECT_TRUE(screen_is(rig.screen_text(), kCancelledScreen));
}

TEST(QuarterlyForms, EmptyIndexBeeps) {
  FormsRig r;
  // The empty date is accepted. The run gets past the prompts, finds no employee, beeps once and
  // returns without even a heading.
  EXPECT_EQ(r.run("9000\r1\r\r\r"), "");
  EXPECT_EQ(r.t.keys.beep_count(), 1);
  EXPECT_EQ(r.t.s.employer.state_maximum, 7000);
}

// The 43rd employee ends page 1 at once, before it is known whether another follows, so the report
// closes with a page that has a heading and zero totals. Page 1 has 65 lines and the last page 67,
// which makes 132.
TEST(QuarterlyForms, FortyThreeEmployeesFillThePageAndAnEmptyPageFollows) {
  FormsRig r;
  for (int i = 1; i <= 43; ++i) r.employee(number_for(i), "EMPLOYEE", {wages(100)});
  const auto lines = lines_of(r.run("\r1\r12/31/26\r\r"));
  ASSERT_EQ(lines.size(), 132u);
  // The 43rd employee is at index 16 + 42 = 58, followed by one blank line and the totals at index
  // 60.
  EXPECT_EQ(lines[58],
            "    123-45-6789    EMPLOYEE                                   100.00       0.00");
  EXPECT_EQ(lines[59], "");
  EXPECT_EQ(lines[60],
            "                       43                                    4300.00       0.00");
  for (int i = 61; i < 65; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  const auto page2 = heading("2");
  for (size_t i = 0; i < page2.size(); ++i) EXPECT_EQ(lines[65 + i], page2[i]) << i;
  // Page 2 begins at index 65 and its heading ends at 80. Blanks fill the place of the missing
  // employees up to its totals at 65 + 62 = 127.
  for (int i = 81; i < 127; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  EXPECT_EQ(lines[127],
            "                        0                                       0.00       0.00");
}

// The extra employee takes the first line below the second heading, index 65 + 16 = 81. Count and
// amounts start again on each page, so page 2 shows 1 and 100.00, not 44 and 4400.00.
TEST(QuarterlyForms, FortyFourthEmployeeIsOnPageTwo) {
  FormsRig r;
  for (int i = 1; i <= 44; ++i) r.employee(number_for(i), "EMPLOYEE", {wages(100)});
  const auto lines = lines_of(r.run("\r1\r12/31/26\r\r"));
  ASSERT_EQ(lines.size(), 132u);
  EXPECT_EQ(lines[60],
            "                       43                                    4300.00       0.00");
  EXPECT_EQ(lines[81],
            "    123-45-6789    EMPLOYEE                                   100.00       0.00");
  EXPECT_EQ(lines[127],
            "                        1                                     100.00       0.00");
}

// An empty pair of braces is a quarter record with zero amounts; a list that ends early means the
// later records do not exist. 002 has no record for quarter 3, so 003 moves up to the line right
// below 001, and the totals hold 100 + 300.
TEST(QuarterlyForms, MissingQuarterRecordSkipsOnlyThatEmployee) {
  FormsRig r;
  r.employee("001", "JONES MARY", {{}, {}, wages(100), {}});
  r.employee("002", "SMITH JOHN", {{}, wages(200)});  // cut short after quarter 2
  r.employee("003", "LEE KIM", {{}, {}, wages(300), {}});
  const auto lines = lines_of(r.run("\r3\r12/31/26\r\r"));
  ASSERT_EQ(lines.size(), 67u);
  EXPECT_EQ(lines[16],
            "    123-45-6789    JONES MARY                                 100.00       0.00");
  EXPECT_EQ(lines[17],
            "    123-45-6789    LEE KIM                                    300.00       0.00");
  EXPECT_EQ(lines[62],
            "                        2                                     400.00       0.00");
}

TEST(QuarterlyForms, OverflowingWagesReplaceTheFieldAndBreakTheLine) {
  // Two 11-character overflow texts make the line 83 characters long: the width rule
  // starts the second amount, with the blanks before it, on a line of its own.
  FormsRig r(0);
  // With a maximum of 0 the whole amount is excess too, so both columns overflow. The employee
  // line and the totals line each break in two, which lengthens the usual 67 lines to 69.
  r.employee("001", "JONES MARY", {wages(1234567.8)});
  const auto lines = lines_of(r.run("\r1\r12/31/26\r\r"));
  ASSERT_EQ(lines.size(), 69u);
  EXPECT_EQ(lines[16], "    123-45-6789    JONES MARY                              %1234567.8 ");
  EXPECT_EQ(lines[17], "  %1234567.8 ");
  for (int i = 18; i < 63; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  EXPECT_EQ(lines[63], "                        1                                  %1234567.8 ");
  EXPECT_EQ(lines[64], "  %1234567.8 ");
}

// The trap itself: printer_trap_test.cc.
TEST(QuarterlyForms, OutOfPaperKeepsTheEmployersStateMaximum) {
  FormsRig r;
  r.employee("001", "JONES MARY", {wages(3000), wages(3000), wages(3000), wages(3000)});
  close_master_files(r.t.s);
  r.t.printer.fail_from(400, error_code::kOutOfPaper);
  r.t.keys.type("9000\r3\r12/31/26\r\r");
  r.t.keys.key(" ");
  EXPECT_THROW(print_quarterly_forms(r.t.s.store, r.t.s.print, r.t.s), BackToMenu);
  EXPECT_EQ(r.t.s.employer.state_maximum, 7000);
}

// The alignment form: the layout of a full page, every text field X to its width and
// every number 9s (title: name 7-31, date 54-61, page 70-74; number line: 7-17 and 30-39;
// employee line: 5-15, 20-39, 60-68, 71-79; totals: count 21-25).
TEST(QuarterlyForms, TestFormFillsEveryFieldOfAFullPage) {
  const std::string x25(25, 'X');
  std::vector<std::string> expected = {
      "   ",
      "",
      "",
      "",
      "",
      "      " + x25 + std::string(22, ' ') + "XXXXXXXX" + std::string(8, ' ') + "99999",
      "      " + x25,
      "      " + std::string(28, 'X'),
      "",
      "",
      "      XXXXXXXXXXX      ST NO XXXXXXXXXX",
      "",
      "",
      "                                                           STATE QTD  STATE QTD",
      "                                                            TAXABLE     EXCESS",
      "",
  };
  // The blanks put the fields in their columns: 4 + 11 + 4 + 20 + 20 gives 59, so the first amount
  // starts in column 60 and the second, after two blanks, in column 71.
  const std::string employee =
      "    XXXXXXXXXXX    " + std::string(20, 'X') + std::string(20, ' ') + "999999.99  999999.99";
  for (int n = 0; n < 43; ++n) expected.push_back(employee);
  testing::append(
      expected, {"", std::string(20, ' ') + "99999" + std::string(34, ' ') + "999999.99  999999.99",
                 "", "", "", ""});
  // 16 heading lines, 43 employees, a blank, the totals and four blanks: the same 65 lines as a
  // full page of a real run, so that forms lined up with this page stay lined up.
  ASSERT_EQ(expected.size(), 65u);

  // The test form needs only a printer: no keys, employer or files take part.
  CapturePrinter printer;
  ReportPrinter p(printer);
  print_quarterly_test_form(p);
  EXPECT_EQ(printer.text(), joined(expected));
}

}  // namespace
}  // namespace quillary
