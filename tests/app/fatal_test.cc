// The fatal-error stop for real failure paths, through the main-menu loop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/main_menu.h"
#include "platform/keys.h"
#include "testing/fault_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;
using testing::write_file_bytes;

const char kEmployer[] = "\"\",\"\",\"\",0,\"\",0,\"\",\"\",\"ACME\",\"\",\"\"\r\n";

// The stop screens: one line on row 1, the rest blank, all in light grey on black.
const char kDriveFailureScreen[] = R"(
     DRIVE FAILURE!
























)";
const char kDiskFullScreen[] = R"(
     DISK IS FULL!
























)";
const char kHardwareErrorScreen[] = R"(
     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE.
























)";

// The colours of a stop screen.
::testing::AssertionResult light_grey_throughout(const Console& con) {
  return screen_is(screen_colours(con, {}), std::string(25, '\n'));
}

void choose(HeadlessBackend& k, const char* choice) {
  k.type(choice);
  k.key(keys::kEnter);
}

TEST(FatalStop, DriveDirectoryRemovedWhileRunning) {
  TestRig rig;
  ASSERT_EQ(mkdir("B", 0700), 0);
  write_file_bytes("QUILLR.DRV", "\"B:\"\r\n");
  write_file_bytes("B/QUILLNAM.DTA", kEmployer);
  // Start-up reads the employer data from B; then the drive goes away, and the next
  // function that opens its files stops the program.
  rig.keys.type("5");
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEsc);
  choose(rig.keys, "13");
  ASSERT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.s.employer.employer_name, "ACME");

  std::filesystem::remove_all("B");
  choose(rig.keys, "5");
  EXPECT_EQ(main_menu(rig.s), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kDriveFailureScreen));
}

TEST(FatalStop, ScreensForEachCode) {
  struct Case {
    int err;
    const char* screen;
  };
  const Case cases[] = {
      {ENXIO, kDriveFailureScreen}, {ENOSPC, kDiskFullScreen}, {EIO, kHardwareErrorScreen}};
  for (const auto& c : cases) {
    TestRig rig;
    write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
    write_file_bytes("QUILLNAM.DTA", kEmployer);
    // Choice 1, a new employee: the first write of its commit (the journal) fails.
    rig.fs.arm(FaultFileSystem::Op::kWrite, 1, c.err);
    choose(rig.keys, "1");
    choose(rig.keys, "1");
    rig.keys.type("7");
    rig.keys.key(keys::kEnter);
    for (const char* text : {"", "NAME", "", "", "Y"}) {
      rig.keys.type(text);
      rig.keys.key(keys::kEnter);
    }
    EXPECT_EQ(start_up(rig.s), 1) << c.err;
    EXPECT_TRUE(screen_is(rig.screen_text(), c.screen)) << c.err;
    EXPECT_TRUE(light_grey_throughout(rig.con)) << c.err;
    EXPECT_EQ(rig.keys.beep_count(), 1);
    EXPECT_FALSE(rig.s.index_file.is_open());
  }
}

TEST(FatalStop, FullDiskDuringAWrite) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA", kEmployer);
  // A write while the new employee is stored finds the disk full: the third, its commit
  // record (the first two give a new log its room and its header).
  rig.fs.arm(FaultFileSystem::Op::kWrite, 3, ENOSPC);
  choose(rig.keys, "1");
  choose(rig.keys, "1");
  rig.keys.type("7");
  rig.keys.key(keys::kEnter);
  for (const char* text : {"", "NAME", "", "", "Y"}) {
    rig.keys.type(text);
    rig.keys.key(keys::kEnter);
  }
  EXPECT_EQ(start_up(rig.s), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kDiskFullScreen));
}

TEST(FatalStop, DamagedIndexNode) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA", kEmployer);
  // A valid header whose root, record 2, claims 200 keys.
  std::string header(256, '\0');
  header.replace(0, 18, "12-22-202610:30:00");
  header[18] = 3;  // next_node
  header[28] = 2;  // root slot 1
  header.replace(108, 6, "\xD6\xD7\xA8\xC9\xF2\xC5");
  std::string node(256, ' ');
  node[0] = static_cast<char>(200);
  write_file_bytes("QUILLRX.IDX", header + node);
  choose(rig.keys, "5");
  rig.keys.type("7");
  rig.keys.key(keys::kEnter);
  EXPECT_EQ(start_up(rig.s), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kHardwareErrorScreen));
}

}  // namespace
}  // namespace quillary
