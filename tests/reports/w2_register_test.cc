// The W-2 register: year-to-date sums over the four quarter records, the skipping rule,
// the title that the width rule breaks, pages of 13 employees and missing quarter
// records (the printer trap: printer_trap_test.cc).
#include "reports/w2_register.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using testing::kRule;
using testing::lines_of;
using testing::page;
using testing::screen_colours;
using testing::screen_is;
using testing::wages;

const std::vector<std::string>& kHeading = testing::w2_register_heading();

// The screen while the register prints, at the last employee walked: the title line in
// cyan, and the progress line, its label cyan and the employee number brown.
const char kPrintingScreen[] = R"(











                   Printing W2 Register.

                   Processing Employee No. 004











)";
const char kPrintingColours[] = R"(











                   ccccccccccccccccccccc

                   ccccccccccccccccccccccccbbb











)";

// The payroll rig running the W-2 register.
class RegisterRig : public testing::PayrollRig {
 public:
  RegisterRig() : PayrollRig(print_w2_register) {}
};

TEST(W2Register, PrintsYearToDateSumsAndTotals) {
  RegisterRig r;
  Amounts quarter = wages(1000, 50);
  quarter.fica = 80.33;
  quarter.federal_wh = 100;
  quarter.state_wh = 20;
  quarter.local_wh = 5;
  quarter.deduction_1 = 1;
  quarter.deduction_2 = 2;
  quarter.deduction_3 = 3;
  quarter.net_pay = 838.67;
  r.employee("001", "JONES MARY", {quarter, quarter, quarter, quarter});
  // Withholdings but no pay: left out and not counted.
  Amounts withholding_only;
  withholding_only.fica = 10;
  r.employee("002", "SMITH JOHN", {withholding_only, {}, {}, {}});
  // Premium pay only: printed.
  Amounts premium = wages(0, 250.50);
  premium.net_pay = 250.50;
  r.employee("003", "LEE KIM", {{}, premium, {}, {}}, "987-65-4321");
  // Only a negative correction: left out.
  Amounts correction = wages(-20);
  correction.federal_wh = 5;
  r.employee("004", "DOE JANE", {correction, {}, {}, {}});

  std::vector<std::string> expected = kHeading;
  const std::vector<std::string> body = {
      " 001    123-45-6789    JONES MARY                    4,000.00     200.00",
      "                                 321.32     400.00      80.00      20.00",
      "                                   4.00       8.00      12.00   3,354.68",
      "",
      " 003    987-65-4321    LEE KIM                           0.00     250.50",
      "                                   0.00       0.00       0.00       0.00",
      "                                   0.00       0.00       0.00     250.50",
      "",
      "",
      kRule,
      "  TOTALS              2 EMPLOYEES                    4,000.00     450.50",
      "                                 321.32     400.00      80.00      20.00",
      "                                   4.00       8.00      12.00   3,605.18",
  };
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(r.run(), page(expected));
  EXPECT_TRUE(screen_is(r.t.screen_text(), kPrintingScreen));
  EXPECT_TRUE(screen_is(screen_colours(r.t.con, {{'c', kCyan}, {'b', kBrown}}), kPrintingColours));
  EXPECT_EQ(r.t.keys.beep_count(), 0);
  EXPECT_FALSE(r.t.s.index_file.is_open());
  EXPECT_FALSE(r.t.s.master_file.is_open());
}

TEST(W2Register, ThirteenEmployeesFillAPage) {
  RegisterRig r;
  for (int i = 1; i <= 13; ++i) {
    r.employee("0" + std::to_string(10 + i), "EMPLOYEE", {wages(10), {}, {}, wages(0, 5)});
  }
  const auto lines = lines_of(r.run());
  ASSERT_EQ(lines.size(), 132u);
  EXPECT_EQ(lines[58], " 023    123-45-6789    EMPLOYEE                         10.00       5.00");
  for (int i = 62; i < 66; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[66 + i], kHeading[i]) << "line " << i + 1;
  EXPECT_EQ(lines[77], kRule);
  EXPECT_EQ(lines[78], "  TOTALS             13 EMPLOYEES                      130.00      65.00");
  for (size_t i = 81; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
}

TEST(W2Register, OverflowingSumsAndNegativeAmounts) {
  RegisterRig r;
  Amounts q = wages(600000, 0.5);
  q.federal_wh = -12.5;
  r.employee("001", "JONES MARY", {q, q, {}, {}});
  const auto lines = lines_of(r.run());
  ASSERT_EQ(lines.size(), 66u);
  EXPECT_EQ(lines[10], " 001    123-45-6789    JONES MARY                  %1200000        1.00");
  EXPECT_EQ(lines[11], "                                   0.00     -25.00       0.00       0.00");
}

TEST(W2Register, MissingQuarterRecordEndsOnlyThatEmployeesSums) {
  RegisterRig r;
  r.employee("001", "JONES MARY", {wages(1000), wages(1000), wages(1000), wages(1000)});
  // Cut short after quarter 2: its sums cover quarters 1 and 2.
  r.employee("002", "SMITH JOHN", {wages(500), wages(700)});
  r.employee("003", "LEE KIM", {wages(1), wages(2), wages(3), wages(4)});
  const auto lines = lines_of(r.run());
  ASSERT_EQ(lines.size(), 66u);
  EXPECT_EQ(lines[10], " 001    123-45-6789    JONES MARY                    4,000.00       0.00");
  EXPECT_EQ(lines[14], " 002    123-45-6789    SMITH JOHN                    1,200.00       0.00");
  EXPECT_EQ(lines[18], " 003    123-45-6789    LEE KIM                          10.00       0.00");
  EXPECT_EQ(lines[24], "  TOTALS              3 EMPLOYEES                    5,210.00       0.00");
}

TEST(W2Register, QuarterRecordUnderAnotherKeyIsADamagedFile) {
  // The index entry 0012 leads to a record that carries another key: the run stops (the
  // unrecoverable stop) instead of summing the other record.
  RegisterRig r;
  r.employee("001", "JONES MARY", {wages(1), wages(2), wages(4), wages(8)});
  r.employee("002", "SMITH JOHN", {wages(10), wages(20), wages(40), wages(80)});
  State& s = r.t.s;
  s.master_recno = 4;  // records: 2 name record of 001, 3-6 its quarters
  read_quarter_record(s);
  ASSERT_EQ(s.master.master_key, "0012");
  s.master.master_key = "0991";
  write_quarter_record(s);
  EXPECT_THROW(r.run(), DeviceError);
}

TEST(W2Register, EmptyIndexBeepsAndPrintsNothing) {
  RegisterRig r;
  EXPECT_EQ(r.run(), "");
  EXPECT_EQ(r.t.keys.beep_count(), 1);
  EXPECT_FALSE(r.t.s.master_file.is_open());
}

}  // namespace
}  // namespace quillary
