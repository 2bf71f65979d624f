// The W-2 forms: one 22-line form per employee with wages, the FICA wage limit, line 19
// only for local withholding, the employer totals form in its two layouts, missing
// quarter records and what out of paper leaves printed (the printer trap:
// printer_trap_test.cc).
#include "reports/w2_forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/keys.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using testing::joined;
using testing::lines_of;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;

// The start screen at its prompt: frames and texts cyan, the title red, the answer
// field black on light grey while it is edited.
const char kStartScreen[] = R"(




                        ╔════════════════════════════╗
                        ║     PAYROLL W2 FORMS       ║
                        ╚════════════════════════════╝





                      ╔════════════════════════════════╗
                      ║ INSERT FORMS AND PRESS ENTER   ║
                      ║    OR ` C ' TO CANCEL:         ║
                      ╚════════════════════════════════╝









)";
// One letter stands for each cell, as kLegend maps them. Blanks inside a text carry the text's
// letter, while the cells between a text and its frame stay empty. The W marks row 15, column 48,
// where StartScreenAtItsPrompt also expects the cursor.
const char kStartColours[] = R"(




                        cccccccccccccccccccccccccccccc
                        c     rrrrrrrrrrrrrrrr       c
                        cccccccccccccccccccccccccccccc





                      cccccccccccccccccccccccccccccccccc
                      c cccccccccccccccccccccccccccc   c
                      c    ccccccccccccccccccc W       c
                      cccccccccccccccccccccccccccccccccc









)";

// The start screen after C.
const char kCancelledScreen[] = R"(




                        ╔════════════════════════════╗
                        ║     PAYROLL W2 FORMS       ║
                        ╚════════════════════════════╝





                      ╔════════════════════════════════╗
                      ║ INSERT FORMS AND PRESS ENTER   ║
                      ║    OR ` C ' TO CANCEL: C       ║
                      ╚════════════════════════════════╝









)";

// The screen while the forms print, at the last employee walked: the start screen, and
// the progress line below it, its label brown and the employee number green.
const char kPrintingScreen[] = R"(




                        ╔════════════════════════════╗
                        ║     PAYROLL W2 FORMS       ║
                        ╚════════════════════════════╝





                      ╔════════════════════════════════╗
                      ║ INSERT FORMS AND PRESS ENTER   ║
                      ║    OR ` C ' TO CANCEL:         ║
                      ╚════════════════════════════════╝
                        Processing Employee No. 003








)";
// The W of the answer field is gone here: once the prompt is answered, its cell no longer shows
// black on light grey. The 24 b's cover the label with its blanks and the three g's the employee
// number.
const char kPrintingColours[] = R"(




                        cccccccccccccccccccccccccccccc
                        c     rrrrrrrrrrrrrrrr       c
                        cccccccccccccccccccccccccccccc





                      cccccccccccccccccccccccccccccccccc
                      c cccccccccccccccccccccccccccc   c
                      c    ccccccccccccccccccc         c
                      cccccccccccccccccccccccccccccccccc
                        bbbbbbbbbbbbbbbbbbbbbbbbggg








)";

// The background colour sits four bits above the text colour, hence the shift for W. The list is a
// named constant, so the array behind it lives as long as the program and can be passed to
// screen_colours from each test.
const std::initializer_list<testing::ColourLetter> kLegend = {
    {'c', kCyan}, {'b', kBrown}, {'g', kGreen}, {'r', kRed}, {'W', kBlack | kLightGrey << 4}};

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

// Lines 5 to 8 of every form.
const std::vector<std::string> kEmployerLines = {
    blanks(38) + "11-1111111      WH1       ",
    "      ACME TOOL CO             ",
    "      1 MAIN ST                ",
    "      SPRINGFIELD IL 62701        ",
};

// Joins the lines above and below the employer's block. With the 4 top lines used here, bottom[0]
// becomes lines[8], bottom[2] the amounts at lines[10], bottom[4] the FICA wages at lines[12],
// bottom[8] the state line at lines[16] and bottom[10] the local line at lines[18]. A bottom of 14
// lines makes a form of 22, one of 13 the shorter totals form of 21.
std::vector<std::string> form(const std::vector<std::string>& top,
                              const std::vector<std::string>& bottom) {
  std::vector<std::string> out = top;
  out.insert(out.end(), kEmployerLines.begin(), kEmployerLines.end());
  out.insert(out.end(), bottom.begin(), bottom.end());
  return out;
}

// The payroll rig running the forms, with the given FICA maximum; run answers the start
// screen with Enter unless told otherwise.
class FormsRig : public testing::PayrollRig {
 public:
  explicit FormsRig(double fica_maximum = 45000) : PayrollRig(print_w2_forms) {
    // Set after the base class has built its state and before run, so that the forms are computed
    // with this limit.
    t.s.employer.fica_maximum = fica_maximum;
  }
  // Hides the base class's run to supply the default answer. The qualified name is needed: a plain
  // run(keys) would call this method again without end.
  std::string run(const std::string& keys = "\r") { return PayrollRig::run(keys); }
};

// All five arguments are doubles, so a swapped pair compiles unnoticed. Their order is not the
// printed one, which is federal withholding, wages, FICA. Premium pay is no argument; a test that
// needs it sets it on the result.
Amounts quarter(double regular, double fica, double federal, double state, double local) {
  Amounts a;
  a.regular_pay = regular;
  a.fica = fica;
  a.federal_wh = federal;
  a.state_wh = state;
  a.local_wh = local;
  return a;
}

TEST(W2Forms, EmployeeFormsAndTotalsFormWithLocalWithholding) {
  FormsRig r;
  // Wages are regular and premium pay together: (7000 + 500) x 4 = 30000.00 on the form, below the
  // FICA maximum of 45000, so the FICA wages are the same.
  Amounts jones = quarter(7000, 573.75, 750, 150, 30);
  jones.premium_pay = 500;
  r.employee("001", "JONES MARY", {jones, jones, jones, jones});
  // 12500 x 4 = 50000.00 is above the maximum, so the FICA wages stop at 45000.00 while the wages
  // and the state line keep the full sum. No local withholding leaves lines[18] empty.
  const Amounts smith = quarter(12500, 956.25, 1250, 250, 0);
  r.employee("002", "SMITH JOHN", {smith, smith, smith, smith}, "987-65-4321", "9 OAK AVE",
             "CAPITAL CITY ST 11111");
  // No wages: no form, whatever was withheld.
  r.employee("003", "LEE KIM", {quarter(0, 0, 10, 0, 0), {}, {}, {}});

  std::vector<std::string> expected =
      form({"   ", "", "          001", ""},
           {"", "", "      123-45-6789          3000.00         30000.00        2295.00", "",
            "      JONES MARY" + blanks(27) + "30000.00", "", "      12 ELM ST           ",
            "      SPRINGFIELD IL 62702     ", blanks(37) + "   600.00   30000.00  STATE  ", "",
            blanks(37) + "   120.00   30000.00  CITY   ", "", "", ""});
  const auto second =
      form({"   ", "", "          002", ""},
           {"", "", "      987-65-4321          5000.00         50000.00        3825.00", "",
            "      SMITH JOHN" + blanks(27) + "45000.00", "", "      9 OAK AVE           ",
            "      CAPITAL CITY ST 11111    ", blanks(37) + "  1000.00   50000.00  STATE  ", "", "",
            "", "", ""});
  // The totals add up the printed forms only: federal withholding is 3000 + 5000 = 8000.00,
  // without the 10 withheld from employee 003. FICA wages are the sum of the limited amounts,
  // 30000 + 45000 = 75000.00. The CITY line shows all wages, 80000.00, although only employee 001
  // had local withholding.
  const auto totals =
      form({"   ", "", "", ""},
           {"", "", blanks(27) + "8000.00         80000.00        6120.00", "",
            blanks(43) + "75000.00", "", "", "", blanks(37) + "  1600.00   80000.00  STATE  ", "",
            blanks(37) + "   120.00   80000.00  CITY   ", "", "        TOTAL W2 PRINTED       2"});
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), totals.begin(), totals.end());
  // The totals form is one line shorter when it has a CITY line; the layout without one has 22
  // lines.
  ASSERT_EQ(expected.size(), 22u + 22u + 21u);

  EXPECT_EQ(r.run(), joined(expected));
  EXPECT_EQ(r.t.keys.beep_count(), 0);
  EXPECT_FALSE(r.t.s.index_file.is_open());
  EXPECT_FALSE(r.t.s.master_file.is_open());
  // The progress line ends at 003, the employee who got no form, so skipped employees are shown
  // there as well.
  EXPECT_TRUE(screen_is(r.t.screen_text(), kPrintingScreen));
  EXPECT_TRUE(screen_is(screen_colours(r.t.con, kLegend), kPrintingColours));
}

TEST(W2Forms, TotalsFormWithoutLocalWithholding) {
  FormsRig r;
  r.employee("002", "SMITH JOHN", {quarter(100, 7.65, 10, 2, 0)});
  // A negative local sum is no local withholding: empty line 19, nothing to the total.
  r.employee("004", "DOE JANE", {quarter(200, 15.30, 20, 4, -5)});
  // Each form has 22 lines, so offset 22 starts the second employee's form and offset 44 the
  // totals form.
  const auto lines = lines_of(r.run());
  ASSERT_EQ(lines.size(), 22u + 22u + 22u);
  EXPECT_EQ(lines[22 + 16], blanks(37) + "     4.00     200.00  STATE  ");
  EXPECT_EQ(lines[22 + 18], "");
  const auto totals =
      form({"   ", "", "", ""},
           {"", "", blanks(29) + "30.00           300.00          22.95", "", blanks(45) + "300.00",
            "", "", "", blanks(37) + "     6.00     300.00  STATE  ", "", "", "", "",
            "        TOTAL W2 PRINTED       2"});
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 44, lines.end()), totals);
}

TEST(W2Forms, NoEmployeeFormStillPrintsTheTotalsForm) {
  FormsRig r;
  r.employee("001", "JONES MARY", {{}, {}, {}, {}});
  // 0.004 is above zero but still counts as no wages. The 3 of local withholding goes with the
  // skipped form: the totals keep the layout without a CITY line, and the count stays 0.
  r.employee("002", "SMITH JOHN", {quarter(0.004, 0, 0, 0, 3), {}, {}, {}});
  const auto totals =
      form({"   ", "", "", ""},
           {"", "", blanks(30) + "0.00             0.00           0.00", "", blanks(47) + "0.00",
            "", "", "", blanks(37) + "     0.00       0.00  STATE  ", "", "", "", "",
            "        TOTAL W2 PRINTED       0"});
  EXPECT_EQ(r.run(), joined(totals));
}

TEST(W2Forms, FicaWagesAreCutAtTheMaximum) {
  struct Case {
    double fica_maximum;
    double wages;
    std::string fica_wages;
  };
  // Covers wages below, above and exactly at the maximum. The last case shows that a maximum of 0
  // is a real limit, giving FICA wages of 0.00, and does not mean that there is none.
  const Case cases[] = {
      {45000, 30000, " 30000.00"},
      {45000, 50000, " 45000.00"},
      {30000, 30000, " 30000.00"},
      {0, 30000, "     0.00"},
  };
  for (const Case& c : cases) {
    FormsRig r(c.fica_maximum);
    r.employee("001", "JONES MARY", {quarter(c.wages, 0, 0, 0, 0)});
    const auto lines = lines_of(r.run());
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines[12], "      JONES MARY" + blanks(26) + c.fica_wages)
        << c.fica_maximum << " / " << c.wages;
    // With a single employee the total equals that form's amount, and it stands in the same
    // column: 42 characters come before the nine-character field on both forms.
    EXPECT_EQ(lines[22 + 12], blanks(42) + c.fica_wages) << c.fica_maximum << " / " << c.wages;
  }
}

TEST(W2Forms, NegativeAndOverflowingSums) {
  FormsRig r;
  // The two quarters add up to 1000000.00, one cent more than the field can hold.
  r.employee("001", "JONES MARY", {quarter(999999.99, 0, -12.5, 0, 0), quarter(0.01, 0, 0, 0, 0)});
  const auto lines = lines_of(r.run());
  ASSERT_EQ(lines.size(), 44u);
  // 1000000.00 does not fit "######.##": its plain text and a blank take the field's place.
  EXPECT_EQ(lines[10], "      123-45-6789           -12.50        %1000000" + blanks(12) + "0.00");
  EXPECT_EQ(lines[12], "      JONES MARY" + blanks(27) + "45000.00");
  EXPECT_EQ(lines[16], blanks(37) + "     0.00  %1000000   STATE  ");
}

// Employee 002 has a record for quarter 1 only, yet gets a form with the 500.00 read so far, and
// the walk goes on to 003, whose pay is all in quarter 4. The totals take in all three: 100 + 500
// + 300 = 900.00.
TEST(W2Forms, MissingQuarterRecordEndsOnlyThatEmployeesSums) {
  FormsRig r;
  r.employee("001", "JONES MARY", {quarter(100, 0, 0, 0, 0), {}, {}, {}});
  r.employee("002", "SMITH JOHN", {quarter(500, 0, 0, 0, 0)});  // cut short after quarter 1
  r.employee("003", "LEE KIM", {{}, {}, {}, quarter(300, 0, 0, 0, 0)});
  const auto lines = lines_of(r.run());
  ASSERT_EQ(lines.size(), 4u * 22u);
  EXPECT_EQ(lines[22 + 2], "          002");
  EXPECT_EQ(lines[22 + 10], "      123-45-6789             0.00           500.00           0.00");
  EXPECT_EQ(lines[44 + 2], "          003");
  EXPECT_EQ(lines[66 + 21], "        TOTAL W2 PRINTED       3");
  EXPECT_EQ(lines[66 + 10], blanks(30) + "0.00           900.00           0.00");
}

// Either case of the letter cancels, and the screen shows a capital C for both. No data file comes
// into being, as the answer is taken before the master file is touched.
TEST(W2Forms, CancelPrintsNothing) {
  for (const std::string answer : {"c", "C"}) {
    TestRig rig;
    rig.keys.type(answer + "\r");
    print_w2_forms(rig.s.store, rig.s.print, rig.s);
    EXPECT_EQ(rig.printer.text(), "");
    EXPECT_FALSE(std::filesystem::exists("QUILLR.DAT"));
    EXPECT_TRUE(screen_is(rig.screen_text(), kCancelledScreen)) << answer;
  }
}

TEST(W2Forms, StartScreenAtItsPrompt) {
  TestRig rig;
  // No keys are queued, so the read at the prompt throws and leaves the screen just as the user
  // would see it while answering.
  EXPECT_THROW(print_w2_forms(rig.s.store, rig.s.print, rig.s), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kStartScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, kLegend), kStartColours));
  EXPECT_EQ(rig.con.cursor().row, 15);
  EXPECT_EQ(rig.con.cursor().column, 48);
}

TEST(W2Forms, AnyOtherAnswerOrAnAllowedEscPrints) {
  // Esc comes without Enter because, with escape_allowed set, it ends the prompt by itself. Here
  // it prints like the other answers, and only C cancels. The 44 lines are one employee form and
  // the totals form.
  for (const std::string& key : {std::string("\r"), std::string("N\r"), keys::kEsc}) {
    FormsRig r;
    r.employee("001", "JONES MARY", {quarter(100, 0, 0, 0, 0)});
    r.t.s.prompts.escape_allowed = true;
    const auto lines = lines_of(r.run(key));
    EXPECT_EQ(lines.size(), 44u);
  }
}

// With no employee in the index not even the totals form is printed, unlike a run in which every
// employee is skipped.
TEST(W2Forms, EmptyIndexBeeps) {
  FormsRig r;
  EXPECT_EQ(r.run(), "");
  EXPECT_EQ(r.t.keys.beep_count(), 1);
  EXPECT_FALSE(r.t.s.master_file.is_open());
}

// The trap itself: printer_trap_test.cc.
TEST(W2Forms, OutOfPaperKeepsTheFormsPrintedAndDropsTheTotals) {
  FormsRig r;
  r.employee("001", "JONES MARY", {quarter(100, 0, 0, 0, 0)});
  r.employee("002", "SMITH JOHN", {quarter(200, 0, 0, 0, 0)});
  const std::string first_form = joined(
      form({"   ", "", "          001", ""},
           {"", "",
            "      123-45-6789" + blanks(13) + "0.00" + blanks(11) + "100.00" + blanks(11) + "0.00",
            "", "      JONES MARY" + blanks(29) + "100.00", "", "      12 ELM ST           ",
            "      SPRINGFIELD IL 62702     ", blanks(37) + "     0.00     100.00  STATE  ", "", "",
            "", "", ""}));
  // The second form opens with a line of three blanks and an empty line, 5 + 2 = 7 characters with
  // their line ends. The failure is thus set at the start of its third line, the one with the
  // employee number, and those 7 characters are all that follows the first form.
  r.t.printer.fail_from(static_cast<long>(first_form.size()) + 8, error_code::kOutOfPaper);
  EXPECT_THROW(r.run("\r "), BackToMenu);  // the blank is the key the trap waits for
  EXPECT_EQ(r.t.printer.text(), first_form + "   \r\n\r\n");
}

// The alignment form: one employee's form with line 19 printed, every text field X to
// its width and every amount 9s, at the columns of the real forms.
TEST(W2Forms, TestFormFillsEveryField) {
  // The largest amount that fits the nine-character field, so each amount field is filled to its
  // full width.
  const std::string nines = "999999.99";
  const std::string state_local = blanks(37) + nines + "  " + nines + "  XXXXXXX";
  const std::vector<std::string> expected = {
      "   ",
      "",
      "          XXX",
      "",
      blanks(38) + "XXXXXXXXXXX     XXXXXXXXXX",
      "      " + std::string(25, 'X'),
      "      " + std::string(25, 'X'),
      "      " + std::string(28, 'X'),
      "",
      "",
      "      XXXXXXXXXXX" + blanks(8) + nines + blanks(8) + nines + blanks(6) + nines,
      "",
      "      " + std::string(20, 'X') + blanks(16) + nines,
      "",
      "      " + std::string(20, 'X'),
      "      " + std::string(25, 'X'),
      state_local,
      "",
      state_local,
      "",
      "",
      "",
  };

  // The alignment form needs just a printer: no payroll state, data files or start screen take
  // part.
  CapturePrinter printer;
  ReportPrinter p(printer);
  print_w2_test_form(p);
  EXPECT_EQ(printer.text(), joined(expected));
}

}  // namespace
}  // namespace quillary
