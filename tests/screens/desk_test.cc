// The operator's desk: the warnings when the master file is opened nearly full and when
// it has no room for another record.
#include "screens/desk.h"

#include <gtest/gtest.h>

#include <string>

#include "data/payroll_files.h"
#include "platform/errors.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::screen_is;
using testing::TestRig;
using testing::write_file_bytes;

// Above 30000 records: a beep and the warning over what the screen shows (here
// nothing), in the colour in use.
const char kCapacityWarningScreen[] = R"(



















                WARNING! FILE IS APPROACHING CAPACITY.
                SEE INSTRUCTIONS.  Press any key to continue.




)";

TEST(OpenMasterFiles, CapacityWarning) {
  TestRig rig;
  testing::make_empty_index(rig.s);
  write_file_bytes("QUILLR.DAT", std::string(30001L * 84, '\0'));
  EXPECT_THROW(open_employees(rig.s, rig.s.store), OutOfKeys);  // stopped at the warning
  EXPECT_TRUE(screen_is(rig.screen_text(), kCapacityWarningScreen));
  EXPECT_EQ(rig.con.cursor().row, 21);
  EXPECT_EQ(rig.con.cursor().column, 62);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  close_all_files(rig.s);
}

TEST(MasterFile, CapacityWarningAboveThirtyThousand) {
  TestRig rig;
  State& s = rig.s;
  testing::make_empty_index(rig.s);
  write_file_bytes("QUILLR.DAT", std::string(30001L * 84, '\0'));
  rig.keys.key("x");
  open_employees(s, s.store);
  EXPECT_EQ(s.master_count, 30001);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_EQ(rig.text_at(20, 17, 38), "WARNING! FILE IS APPROACHING CAPACITY.");
  EXPECT_EQ(rig.text_at(21, 17, 45), "SEE INSTRUCTIONS.  Press any key to continue.");
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  close_master_files(s);
}

TEST(MasterFile, AdditionLimit) {
  TestRig rig;
  State& s = rig.s;
  testing::make_empty_index(rig.s);
  write_file_bytes("QUILLR.DAT", std::string(31999L * 84, '\0'));
  rig.keys.key("x");  // the capacity warning
  open_employees(s, s.store);
  ASSERT_TRUE(take_master_record(s));
  EXPECT_EQ(s.master_recno, 32000);
  EXPECT_FALSE(master_file_has_room(s, 1));
  // A new employee no longer fits: nothing of it is appended, and the screen refuses it.
  EXPECT_FALSE(s.store.add_employee(EmployeeName{"001", "123-45-6789", "A", "B", "C"}));
  EXPECT_EQ(s.master_count, 32000);
  rig.keys.key("x");
  EXPECT_THROW(refuse_employee_addition(s, s.store), BackToMenu);
  EXPECT_EQ(rig.keys.beep_count(), 1 + 3);
  EXPECT_EQ(rig.text_at(20, 18, 40), "FILE IS NOW TOO LARGE FOR NEW ADDITIONS!");
  EXPECT_FALSE(s.index_file.is_open());
  EXPECT_FALSE(s.master_file.is_open());
  EXPECT_EQ(s.master_count, 32000);
}

}  // namespace
}  // namespace quillary
