// The employee listing: printed bytes against lines written from the layout, key order,
// the page break after 18 employees, the empty file and what out of paper leaves printed
// (the master run's printer trap: printer_trap_test.cc).
#include "reports/name_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Seventy-two characters, so each rule takes 74 bytes on paper once the line end is added; the
// byte count in the out of paper test relies on that width.
const std::string kWide(72, '=');

// The screen while the listing prints: the cleared screen with one cyan line.
const char kListingScreen[] = R"(











                       Listing Master File Accounts...













)";
// Each c marks a cell expected in cyan, as the legend passed to screen_colours says. The run must
// cover the same columns as the message in kListingScreen, blanks between the words included, so
// move both together.
const char kListingColours[] = R"(











                       ccccccccccccccccccccccccccccccc













)";

// The eight lines that open each page. The date is a literal, so the comparisons hold only while
// the rig's run date is 12-22-2026. Each call returns a fresh vector, which lets a test append its
// own body lines.
std::vector<std::string> heading() {
  return {"   ",
          "",
          kWide,
          "                   * * *  EMPLOYEE LISTING  * * *             12-22-2026",
          "EMP#   SOCIAL-SEC-NO   NAME",
          "                       ADDRESS                 CITY-STATE-ZIP",
          kWide,
          ""};
}

TEST(NameListing, OneEmployee) {
  TestRig rig;
  open_employees(rig.s, rig.s.store);
  testing::add_employee_records(rig.s, "007", "SMITH JOHN", "123-45-6789", "1 MAIN ST",
                                "SPRINGFIELD IL 62701");
  close_master_files(rig.s);

  print_name_listing(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> lines = heading();
  // Fields are padded with blanks to fixed widths, 20 for the name and 25 for the city line, so
  // the trailing blanks in these literals are part of the expected bytes.
  append(lines, {" 007    123-45-6789    SMITH JOHN          ",
                 "                       1 MAIN ST               SPRINGFIELD IL 62701     ", "",
                 kWide, "", "        TOTAL EMPLOYEES     1"});
  EXPECT_EQ(rig.printer.text(), page(lines));
  // Eight heading lines, three for the employee and three for the rule, blank and total: 8 + 3 + 3
  // = 14.
  EXPECT_EQ(rig.s.print.lines_on_page, 14);
  EXPECT_TRUE(screen_is(rig.screen_text(), kListingScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, {{'c', kCyan}}), kListingColours));
  // The files were closed before the call, so the listing has to open them itself and must leave
  // them closed again.
  EXPECT_FALSE(rig.s.index_file.is_open());
  EXPECT_FALSE(rig.s.master_file.is_open());
  EXPECT_EQ(rig.keys.beep_count(), 0);
}

// Records are written in the order 100, 012, 050, 007, so a listing that followed record order
// would start with 100. Employee 012 fills its name, address and city fields to the last
// character, which would expose a cut or shifted column.
TEST(NameListing, KeyOrderNotRecordOrderAndDeletedEmployeesLeftOut) {
  TestRig rig;
  open_employees(rig.s, rig.s.store);
  testing::add_employee_records(rig.s, "100", "ZED", "111-11-1111", "A", "B");
  testing::add_employee_records(rig.s, "012", "A NAME OF TWENTY CHR", "222-22-2222",
                                "ADDRESS TWENTY CHARS", "CITY STATE ZIP 25 CHARS..");
  testing::add_employee_records(rig.s, "050", "GONE", "333-33-3333", "X", "Y");
  testing::add_employee_records(rig.s, "007", "SEVEN", "444-44-4444", "7 ELM", "TOWN");
  // Employee 050 is deleted: its five keys leave the index, its records stay.
  for (const char* suffix : {"!", "1", "2", "3", "4"}) {
    rig.s.index.entry_key = std::string("050") + suffix;
    // The request is passed through members of the index, so key and command are both set before
    // each call.
    rig.s.index.index_command = "D";
    rig.s.index.index_request();
  }
  close_master_files(rig.s);

  print_name_listing(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> lines = heading();
  append(lines, {" 007    444-44-4444    SEVEN               ",
                 "                       7 ELM                   TOWN                     ", "",
                 " 012    222-22-2222    A NAME OF TWENTY CHR",
                 "                       ADDRESS TWENTY CHARS    CITY STATE ZIP 25 CHARS..", "",
                 " 100    111-11-1111    ZED                 ",
                 "                       A                       B                        ", "",
                 kWide, "", "        TOTAL EMPLOYEES     3"});
  EXPECT_EQ(rig.printer.text(), page(lines));
}

// The three lines for an employee added with only a number and a name. The social security number
// and address here must match what add_employee_records fills in by default.
std::vector<std::string> employee(int n) {
  char first[80];
  std::snprintf(first, sizeof first, " %03d    123-45-6789    WORKER %03d          ", n, n);
  return {first, "                       1 MAIN ST               SPRINGFIELD IL           ", ""};
}

// Eighteen employees bring the page to 8 + 18 * 3 = 62 lines, and the break comes before the
// total, which then stands under a second heading.
TEST(NameListing, EighteenEmployeesPutTheTotalOnAHeadingOnlyPage) {
  TestRig rig;
  open_employees(rig.s, rig.s.store);
  char number[8];
  char name[16];
  for (int n = 1; n <= 18; ++n) {
    // Zero padding makes the text order of the keys agree with the numeric order that the expected
    // lines are built in.
    std::snprintf(number, sizeof number, "%03d", n);
    std::snprintf(name, sizeof name, "WORKER %03d", n);
    testing::add_employee_records(rig.s, number, name);
  }
  close_master_files(rig.s);

  print_name_listing(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> first = heading();
  for (int n = 1; n <= 18; ++n) append(first, employee(n));
  ASSERT_EQ(first.size(), 62u);
  std::vector<std::string> second = heading();
  append(second, {kWide, "", "        TOTAL EMPLOYEES    18"});
  EXPECT_EQ(rig.printer.text(), page(first) + page(second));
}

// One employee fewer than the page break case: 8 + 17 * 3 = 59 lines, and the three closing lines
// bring the page to exactly 62, so no second heading is printed.
TEST(NameListing, SeventeenEmployeesFitWithTheTotal) {
  TestRig rig;
  open_employees(rig.s, rig.s.store);
  char number[8];
  char name[16];
  for (int n = 1; n <= 17; ++n) {
    std::snprintf(number, sizeof number, "%03d", n);
    std::snprintf(name, sizeof name, "WORKER %03d", n);
    testing::add_employee_records(rig.s, number, name);
  }
  close_master_files(rig.s);

  print_name_listing(rig.s.store, rig.s.print, rig.s);

  std::vector<std::string> lines = heading();
  for (int n = 1; n <= 17; ++n) append(lines, employee(n));
  append(lines, {kWide, "", "        TOTAL EMPLOYEES    17"});
  ASSERT_EQ(lines.size(), 62u);
  EXPECT_EQ(rig.printer.text(), page(lines));
}

// No employee is added, so even the heading must stay unprinted; the single beep is the only
// response checked.
TEST(NameListing, EmptyMasterFileBeepsAndPrintsNothing) {
  TestRig rig;
  print_name_listing(rig.s.store, rig.s.print, rig.s);
  EXPECT_EQ(rig.printer.text(), "");
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_FALSE(rig.s.index_file.is_open());
  EXPECT_FALSE(rig.s.master_file.is_open());
}

// The trap itself: printer_trap_test.cc.
TEST(NameListing, OutOfPaperStopsTheListingInTheMiddleOfAnEmployee) {
  TestRig rig;
  open_employees(rig.s, rig.s.store);
  testing::add_employee_records(rig.s, "007", "SMITH JOHN");
  testing::add_employee_records(rig.s, "012", "JONES MARY");
  close_master_files(rig.s);
  // Heading: 5 + 2 + 74 + 74 + 29 + 63 + 74 + 2 = 323 bytes; fail 5 bytes into the
  // second employee (first employee: 45 + 74 + 2 bytes).
  const long before = 323 + 45 + 74 + 2 + 5;
  // The sum is 449, so bytes 1 to 449 print and byte 450 is the first to fail.
  rig.printer.fail_from(before + 1, error_code::kOutOfPaper);
  // Queued before the call, because the test regains control only once BackToMenu is thrown.
  rig.keys.key("x");
  EXPECT_THROW(print_name_listing(rig.s.store, rig.s.print, rig.s), BackToMenu);
  EXPECT_EQ(rig.printer.bytes.size(), static_cast<size_t>(before));
  // Skipping the 323 heading bytes leaves the whole first employee and the five bytes of the
  // second that got out, a blank, the number and another blank.
  EXPECT_EQ(rig.printer.text().substr(323), std::string(" 007    123-45-6789    SMITH JOHN  ") +
                                                "        \r\n" + std::string(23, ' ') +
                                                "1 MAIN ST               SPRINGFIELD IL " +
                                                "          \r\n\r\n 012 ");
}

}  // namespace
}  // namespace quillary
