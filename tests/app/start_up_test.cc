// First start and the data drive: the drive file, the designation screen, the employer
// data file and the employer screen, through the headless console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "app/drive.h"
#include "app/main_menu.h"
#include "data/employer_file.h"
#include "data/pager.h"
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

// Keys that accept the employer screen: Enter through the eleven values, "Y".
void accept_employer_screen(HeadlessBackend& keys, const std::string& name = "") {
  for (int i = 1; i <= 11; ++i) {
    if (i == 9 && !name.empty()) keys.type(name);
    keys.key(keys::kEnter);
  }
  keys.type("Y");
  keys.key(keys::kEnter);
}

void choose_exit(HeadlessBackend& keys) {
  keys.type("13");
  keys.key(keys::kEnter);
}

TEST(StartUp, FirstRunWalksFromDriveToMenu) {
  TestRig rig;
  rig.keys.type("x");
  rig.keys.key(keys::kEnter);
  accept_employer_screen(rig.keys, "ACME");
  try {
    start_up(rig.s);
  } catch (const OutOfKeys&) {
  }
  EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "\"X:\"\r\n");
  EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"),
            "\"\",\"\",\"\",0,\"\",0,\"\",\"\",\"ACME\",\"\",\"\"\r\n");
  EXPECT_EQ(rig.row(1), "           [  ACME  ]");
  EXPECT_EQ(rig.s.data_drive, "");
  EXPECT_EQ(rig.s.master_file_name, "QUILLR.DAT");
  // No index, master or transaction file exists until a function opens it.
  struct stat st {};
  EXPECT_NE(stat("QUILLR.DAT", &st), 0);
  EXPECT_NE(stat("QUILLRX.IDX", &st), 0);
  EXPECT_NE(stat("QUILLRTN.TRN", &st), 0);
}

// The drive designation screen as it waits for the drive letter: frames and texts
// green but for the cyan heading, the entry field black on white.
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

TEST(StartUp, DesignationScreen) {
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

TEST(StartUp, WrongDriveAnswersBeepAndAskAgain) {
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

TEST(StartUp, DriveBWithoutDirectoryIsADriveFailure) {
  TestRig rig;
  rig.keys.type("b");
  rig.keys.key(keys::kEnter);
  accept_employer_screen(rig.keys);
  EXPECT_EQ(start_up(rig.s), 1);
  EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "\"B:\"\r\n");
  EXPECT_EQ(rig.row(1), "     DRIVE FAILURE!");
  EXPECT_EQ(rig.s.employer_file_name, "B:QUILLNAM.DTA");
}

TEST(StartUp, DriveBWithDirectoryHoldsTheDataFiles) {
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

TEST(StartUp, DriveFileIsReadAtTheNextStart) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA",
                   "\"1\",\"2\",\"3\",7000,\"5\",45000,\"7\",\"8\",\"NAME\",\"A\",\"C\"\r\n");
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.s.employer.state_maximum, 7000);
  EXPECT_EQ(rig.s.employer.employer_city_state_zip, "C");
}

TEST(StartUp, DamagedDriveFilesShowTheScreen) {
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

// The employer screen at its last question after Enter through every field of a file
// with ten items: the values that were there, the city-state-zip empty.
const char kTenItemEmployerScreen[] = R"(


                     ╔══════════════════════════════════╗
                     ║       EMPLOYER MASTER FILE       ║
                     ╚══════════════════════════════════╝


         ╔══════════════════════════════════════════════════════════╗
         ║ Federal ID      FED           State W.H. ID   SWH        ║
         ║ State U.T. ID   SUT           Maximum State   $  7000    ║
         ║ Local W.H. ID   LWH           Maximum FICA    $  45000   ║
         ║ State Name      ST            Locality Name   LOC        ║
         ║        _________________________________________         ║
         ║        Employer Name:   EMPLOYER                         ║
         ║        Address:         ADDR                             ║
         ║        City-State-Zip                                    ║
         ╚══════════════════════════════════════════════════════════╝
                            Process it?  (Y/N)







)";

TEST(StartUp, TenItemEmployerFileBringsTheScreenWithTenItems) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes(
      "QUILLNAM.DTA",
      "\"FED\",\"SWH\",\"SUT\",7000,\"LWH\",45000,\"ST\",\"LOC\",\"EMPLOYER\",\"ADDR\"\r\n");
  // Each field shows its value once the operator has passed it.
  for (int i = 1; i <= 11; ++i) rig.keys.key(keys::kEnter);
  try {
    start_up(rig.s);
  } catch (const OutOfKeys&) {
  }
  EXPECT_TRUE(screen_is(rig.screen_text(), kTenItemEmployerScreen));
}

TEST(EmployerScreen, OnlyYLeaves) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  // First pass: change the name, answer N: the old values come back.
  for (int i = 1; i <= 8; ++i) rig.keys.key(keys::kEnter);
  rig.keys.type("CHANGED");
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  rig.keys.type("N");
  rig.keys.key(keys::kEnter);
  accept_employer_screen(rig.keys);
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_EQ(rig.s.employer.employer_name, "");
}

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
  e.state_maximum = -12.5;
  EXPECT_NE(employer_data_line(e).find(",-12.5,"), std::string::npos);
}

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

TEST(DriveMapping, HostPaths) {
  const char* cases[][2] = {{"B:QUILLR.DAT", "B/QUILLR.DAT"},
                            {"w:X", "W/X"},
                            {"X:QUILLR.DAT", "QUILLR.DAT"},
                            {"QUILLR.DAT", "QUILLR.DAT"},
                            {"Y:QUILLR.DAT", "Y:QUILLR.DAT"}};
  for (const auto& c : cases) EXPECT_EQ(host_path(c[0]), c[1]) << c[0];
}

const char kEmployerLine[] = "\"\",\"\",\"\",0,\"\",0,\"\",\"\",\"ACME\",\"\",\"\"\r\n";

// The notice of an undone change, waiting for a key: the first line red.
const char kChangeUndoneScreen[] = R"(










             THE LAST CHANGE WAS INTERRUPTED AND HAS BEEN UNDONE.
             Press any key to continue...













)";
const char kChangeUndoneColours[] = R"(










             rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr














)";

// A change cut short between its journal and its end is undone before anything reads
// the files, and the operator is told.
TEST(StartUp, InterruptedChangeIsUndoneAndShown) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA", kEmployerLine);
  const std::string master(84 * 3, 'M');
  write_file_bytes("QUILLR.DAT", master);
  // What a crash leaves: the journal holds record 2's old bytes and the old length;
  // the file has record 2 changed and a record appended.
  journal::Contents hot;
  hot.files.push_back({"QUILLR.DAT", 84 * 3});
  hot.images.push_back({0, 84, std::vector<uint8_t>(84, 'M')});
  const std::vector<uint8_t> journal = journal::encode(hot);
  write_file_bytes("QUILLR.JNL", std::string(journal.begin(), journal.end()));
  write_file_bytes("QUILLR.DAT", std::string(84, 'M') + std::string(84, 'N') +
                                     std::string(84, 'M') + std::string(84, 'A'));
  try {
    start_up(rig.s);
    FAIL() << "start-up did not wait for a key";
  } catch (const OutOfKeys&) {
  }
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), master);
  EXPECT_EQ(read_file_bytes("QUILLR.JNL").substr(0, 32), std::string(32, '\0'));
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kChangeUndoneScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, {{'r', kRed}}), kChangeUndoneColours));

  // Undone once: the next start goes straight on.
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.keys.beep_count(), 1);
}

// The stop of a second program on the same data drive.
const char kFilesInUseScreen[] = R"(
     PAYROLL FILES ARE IN USE!
     Another QUILLARY program is working with this data drive.























)";

// One program per data drive: a second one says so, ends with status 1 and writes
// nothing; the drive is free again once the first has gone.
TEST(StartUp, SecondProgramOnTheDriveIsRefused) {
  TestRig rig;
  ASSERT_EQ(mkdir("B", 0700), 0);
  write_file_bytes("QUILLR.DRV", "\"B:\"\r\n");
  write_file_bytes("B/QUILLNAM.DTA", kEmployerLine);
  PosixFileSystem fs;
  auto first = std::make_unique<Pager>(fs);
  ASSERT_EQ(first->attach_drive("B/QUILLR.LCK", "B/QUILLR.JNL"), 0);

  EXPECT_EQ(start_up(rig.s), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kFilesInUseScreen));
  struct stat st {};
  EXPECT_NE(stat("B/QUILLR.DAT", &st), 0);
  EXPECT_NE(stat("B/QUILLR.JNL", &st), 0);
  EXPECT_EQ(read_file_bytes("B/QUILLNAM.DTA"), kEmployerLine);

  first.reset();
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
}

}  // namespace
}  // namespace quillary
