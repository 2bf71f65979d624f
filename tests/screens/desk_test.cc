#include "screens/desk.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::TestRig;
using testing::write_file_bytes;

TEST(MasterFile, CapacityWarningAboveThirtyThousand) {
  TestRig rig;
  State& s = rig.s;
  write_file_bytes("QUILLR.DAT", std::string(30001L * 84, '\0'));
  rig.keys.key("x");
  open_master_files(s);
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
  write_file_bytes("QUILLR.DAT", std::string(31999L * 84, '\0'));
  rig.keys.key("x");  // the capacity warning
  open_master_files(s);
  append_master_record(s);
  EXPECT_EQ(s.master_recno, 32000);
  EXPECT_FALSE(master_file_has_room(s, 1));
  rig.keys.key("x");
  EXPECT_THROW(append_master_record(s), BackToMenu);
  EXPECT_EQ(rig.keys.beep_count(), 1 + 3);
  EXPECT_EQ(rig.text_at(20, 18, 40), "FILE IS NOW TOO LARGE FOR NEW ADDITIONS!");
  EXPECT_FALSE(s.file1.is_open());
  EXPECT_FALSE(s.file3.is_open());
  EXPECT_EQ(s.master_count, 32000);
}

}  // namespace
}  // namespace quillary
