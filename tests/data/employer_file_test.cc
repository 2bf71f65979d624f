/*
 * Runs the employer data through its one-line text form of comma-separated items. The first two
 * tests work in memory, on the writer's exact bytes and on the item reader with loosely formatted
 * input. The others go through the file in the rig: a round trip, then a write whose replace step
 * fails.
 */
#include "data/employer_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "data/payroll_files.h"
#include "platform/errors.h"
#include "testing/fault_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TestRig;

TEST(EmployerFile, LineFormat) {
  EmployerData e;
  e.federal_id = "11-1111111";
  e.state_maximum = 7000;
  e.fica_maximum = 45000.5;
  e.employer_name = "ACME, INC.";
  e.employer_address = "SAYS \"HI\"";
  EXPECT_EQ(employer_data_line(e),
            "\"11-1111111\",\"\",\"\",7000,\"\",45000.5,\"\",\"\",\"ACME, INC.\","
            "\"SAYS 'HI'\",\"\"\r\n");
  // A negative number goes between its commas with no padding.
  e.state_maximum = -12.5;
  EXPECT_NE(employer_data_line(e).find(",-12.5,"), std::string::npos);
}

// Blanks before an item are skipped, but those after unquoted text stay ("plain "). A number stops
// at its first non-digit (12AB gives 12), and a line end separates items as a comma does.
TEST(EmployerFile, ItemReading) {
  ItemReader r("  \"A, B\" , plain ,12AB,\"\",\"last\"\r\nrest");
  std::string t;
  double x = -1;
  ASSERT_TRUE(r.read_text(&t));
  EXPECT_EQ(t, "A, B");
  ASSERT_TRUE(r.read_text(&t));
  EXPECT_EQ(t, "plain ");
  ASSERT_TRUE(r.read_number(&x));
  EXPECT_EQ(x, 12);
  ASSERT_TRUE(r.read_text(&t));
  EXPECT_EQ(t, "");
  ASSERT_TRUE(r.read_text(&t));
  EXPECT_EQ(t, "last");
  ASSERT_TRUE(r.read_text(&t));
  EXPECT_EQ(t, "rest");
  EXPECT_FALSE(r.read_text(&t));
}

TEST(EmployerFile, CommaInNameRoundTrips) {
  TestRig rig;
  rig.s.employer.employer_name = "ACME TOOLS, INC.";
  rig.s.employer.state_maximum = 7000;
  write_employer_data(rig.s);
  // Cleared so that the values checked below can only come from the file.
  rig.s.employer = EmployerData{};
  ASSERT_TRUE(read_employer_data(rig.s));
  EXPECT_EQ(rig.s.employer.employer_name, "ACME TOOLS, INC.");
  EXPECT_EQ(rig.s.employer.state_maximum, 7000);
}

TEST(EmployerFile, FailedWriteKeepsTheOldFile) {
  TestRig rig;
  rig.s.employer.employer_name = "OLD";
  write_employer_data(rig.s);
  const std::string before = read_file_bytes("QUILLNAM.DTA");
  rig.s.employer.employer_name = "NEW";
  rig.fs.arm(FaultFileSystem::Op::kReplace, 1, ENOSPC);
  try {
    write_employer_data(rig.s);
    FAIL();
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code, 61);
  }
  EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"), before);
}

}  // namespace
}  // namespace quillary
