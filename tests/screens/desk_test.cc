// The operator's desk: the warning when the master file is opened nearly full.
#include "screens/desk.h"

#include <gtest/gtest.h>

#include <string>

#include "data/payroll_files.h"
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
  write_file_bytes("QUILLR.DAT", std::string(30001L * 84, '\0'));
  EXPECT_THROW(open_master_files(rig.s), OutOfKeys);  // stopped at the warning
  EXPECT_TRUE(screen_is(rig.screen_text(), kCapacityWarningScreen));
  EXPECT_EQ(rig.con.cursor().row, 21);
  EXPECT_EQ(rig.con.cursor().column, 62);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  close_all_files(rig.s);
}

}  // namespace
}  // namespace quillary
