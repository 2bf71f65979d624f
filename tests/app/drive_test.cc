// The drive question of the first start: the designation screen, wrong answers, drives
// with and without their directory (refused at the question, or gone later), a drive
// file that cannot be written, and the drive file read at the next start.
#include "app/drive.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/main_menu.h"
#include "platform/keys.h"
#include "testing/fault_file_system.h"
#include "testing/screen.h"
#include "testing/start_up_keys.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::accept_employer_screen;
using testing::choose_exit;
using testing::read_file_bytes;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;
using testing::write_file_bytes;

const char kDesignationScreen[] = R"(



                      ╔════════════════════════════╗
                      ║           PAYROLL          ║
                      ║     DRIVE DESIGNATION      ║
                      ╚════════════════════════════╝



                      ╔════════════════════════════╗
                      ║  Drive for data files      ║
                      ║                            ║
                      ║    (Default Drive= X)      ║
                      ╚════════════════════════════╝










)";
const char kDesignationColours[] = R"(



                      gggggggggggggggggggggggggggggg
                      g    ggggggggggggggggggg     g
                      g     ccccccccccccccccc      g
                      gggggggggggggggggggggggggggggg



                      gggggggggggggggggggggggggggggg
                      g  gggggggggggggggggggg   W  g
                      g                            g
                      g  ggggggggggggggggggggg     g
                      gggggggggggggggggggggggggggggg










)";

// The drive designation screen as it waits for the drive letter: frames and texts
// green but for the cyan heading, the entry field black on white.
TEST(DriveDesignation, DesignationScreen) {
  TestRig rig;
  try {
    start_up(rig.s);
  } catch (const OutOfKeys&) {
  }
  EXPECT_TRUE(screen_is(rig.screen_text(), kDesignationScreen));
  EXPECT_TRUE(screen_is(
      screen_colours(rig.con, {{'g', kGreen}, {'c', kCyan}, {'W', kBlack | kLightGrey << 4}}),
      kDesignationColours));
  EXPECT_EQ(rig.con.cursor().row, 12);
  EXPECT_EQ(rig.con.cursor().column, 49);
}

TEST(DriveDesignation, WrongDriveAnswersBeepAndAskAgain) {
  TestRig rig;
  for (const char* answer : {"", "1", "z", "y"}) {
    rig.keys.type(answer);
    rig.keys.key(keys::kEnter);
  }
  rig.keys.type("x");
  rig.keys.key(keys::kEnter);
  accept_employer_screen(rig.keys);
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.keys.beep_count(), 4);
}

// The question asked again after drive B, whose directory is missing: the refusal in
// the empty row of the lower box, cyan like the heading.
const char kNotReadyScreen[] = R"(



                      ╔════════════════════════════╗
                      ║           PAYROLL          ║
                      ║     DRIVE DESIGNATION      ║
                      ╚════════════════════════════╝



                      ╔════════════════════════════╗
                      ║  Drive for data files      ║
                      ║  DRIVE B: NOT READY!       ║
                      ║    (Default Drive= X)      ║
                      ╚════════════════════════════╝










)";
const char kNotReadyColours[] = R"(



                      gggggggggggggggggggggggggggggg
                      g    ggggggggggggggggggg     g
                      g     ccccccccccccccccc      g
                      gggggggggggggggggggggggggggggg



                      gggggggggggggggggggggggggggggg
                      g  gggggggggggggggggggg   W  g
                      g  ccccccccccccccccccc       g
                      g  ggggggggggggggggggggg     g
                      gggggggggggggggggggggggggggggg










)";

TEST(DriveDesignation, DriveWithoutDirectoryIsRefusedAtTheQuestion) {
  TestRig rig;
  rig.keys.type("b");
  rig.keys.key(keys::kEnter);
  EXPECT_THROW(start_up(rig.s), OutOfKeys);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kNotReadyScreen));
  EXPECT_TRUE(screen_is(
      screen_colours(rig.con, {{'g', kGreen}, {'c', kCyan}, {'W', kBlack | kLightGrey << 4}}),
      kNotReadyColours));
  EXPECT_EQ(rig.con.cursor().row, 12);
  EXPECT_EQ(rig.con.cursor().column, 49);
  EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "");
}

TEST(DriveDesignation, AnotherAnswerAfterTheRefusal) {
  // The refusal shows only until the next answer: a wrong letter redraws the screen
  // without it; then drive X goes on to the employer screen.
  TestRig rig;
  rig.keys.type("b");
  rig.keys.key(keys::kEnter);
  rig.keys.type("z");
  rig.keys.key(keys::kEnter);
  EXPECT_THROW(start_up(rig.s), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kDesignationScreen));

  TestRig again;
  again.keys.type("b");
  again.keys.key(keys::kEnter);
  again.keys.type("x");
  again.keys.key(keys::kEnter);
  accept_employer_screen(again.keys, "ACME");
  choose_exit(again.keys);
  EXPECT_EQ(start_up(again.s), 0);
  EXPECT_EQ(again.keys.beep_count(), 1);
  EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "\"X:\"\r\n");
  EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"),
            "\"\",\"\",\"\",0,\"\",0,\"\",\"\",\"ACME\",\"\",\"\"\r\n");
}

// Drive B, there at the question, that goes away just before the employer data is
// written to it.
// Drive B goes away when the employer data is to be written there.
class VanishingDriveB : public FaultFileSystem {
 public:
  using FaultFileSystem::FaultFileSystem;
  int open_rw(const std::string& path, int* fd) override {
    if (path == "B/QUILLNAM.DTA") std::filesystem::remove_all("B");
    return FaultFileSystem::open_rw(path, fd);
  }
};

TEST(DriveDesignation, DriveThatGoesAwayLaterIsADriveFailure) {
  TestRig rig;
  VanishingDriveB fs{rig.posix};
  State s{rig.con, rig.printer, rig.clock, fs};
  ASSERT_EQ(mkdir("B", 0700), 0);
  rig.keys.type("b");
  rig.keys.key(keys::kEnter);
  accept_employer_screen(rig.keys);
  EXPECT_EQ(start_up(s), 1);
  EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "\"B:\"\r\n");
  EXPECT_EQ(rig.row(1), "     DRIVE FAILURE!");
  EXPECT_EQ(s.employer_file_name, "B:QUILLNAM.DTA");
  EXPECT_EQ(rig.keys.keys_left(), 0u);
}

TEST(DriveDesignation, DriveFileThatCannotBeWrittenStopsTheProgram) {
  struct Case {
    int err;
    const char* stop;
  };
  const Case cases[] = {{ENOSPC, "     DISK IS FULL!"},
                        {ENXIO, "     DRIVE FAILURE!"},
                        {EACCES, "     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE."}};
  for (const Case& c : cases) {
    TestRig rig;
    rig.fs.arm(FaultFileSystem::Op::kReplace, 1, c.err);
    rig.keys.type("x");
    rig.keys.key(keys::kEnter);
    EXPECT_EQ(start_up(rig.s), 1) << c.err;
    EXPECT_EQ(rig.row(1), c.stop) << c.err;
    EXPECT_EQ(rig.keys.beep_count(), 1) << c.err;
    EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "") << c.err;
    EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"), "") << c.err;
  }
}

TEST(DriveDesignation, DriveBWithDirectoryHoldsTheDataFiles) {
  TestRig rig;
  ASSERT_EQ(mkdir("B", 0700), 0);
  rig.keys.type("b");
  rig.keys.key(keys::kEnter);
  accept_employer_screen(rig.keys, "ON B");
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.s.master_file_name, "B:QUILLR.DAT");
  EXPECT_EQ(read_file_bytes("B/QUILLNAM.DTA").substr(0, 9), "\"\",\"\",\"\",");
  struct stat st {};
  ASSERT_EQ(stat("B/QUILLNAM.DTA", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DriveDesignation, DriveFileIsReadAtTheNextStart) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA",
                   "\"1\",\"2\",\"3\",7000,\"5\",45000,\"7\",\"8\",\"NAME\",\"A\",\"C\"\r\n");
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.s.employer.state_maximum, 7000);
  EXPECT_EQ(rig.s.employer.employer_city_state_zip, "C");
}

TEST(DriveDesignation, DamagedDriveFilesShowTheScreen) {
  // Empty, unquoted garbage, a path, a letter beyond X: all bring the screen, which
  // then overwrites the file.
  for (const char* contents : {"", "garbage", "\"../etc:\"\r\n", "\"Y:\"\r\n", "\"/tmp\"\r\n"}) {
    TestRig rig;
    write_file_bytes("QUILLR.DRV", contents);
    rig.keys.type("x");
    rig.keys.key(keys::kEnter);
    accept_employer_screen(rig.keys);
    choose_exit(rig.keys);
    EXPECT_EQ(start_up(rig.s), 0) << contents;
    EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "\"X:\"\r\n") << contents;
  }
}

}  // namespace
}  // namespace quillary
