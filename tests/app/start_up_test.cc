// Start-up through the headless console: the first start from the drive question to the
// menu, the employer screen of a short employer file, an interrupted change undone, and
// a second program on the same data drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/main_menu.h"
#include "data/employer_file.h"
#include "data/pager.h"
#include "platform/keys.h"
#include "testing/fault_file_system.h"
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

const char kEmployerLine[] = "\"\",\"\",\"\",0,\"\",0,\"\",\"\",\"ACME\",\"\",\"\"\r\n";

// The notice of an undone change, waiting for a key: the first line red.
const char kChangeUndoneScreen[] = R"(










             THE LAST CHANGE WAS INTERRUPTED AND HAS BEEN UNDONE.
             Press any key to continue...













)";
const char kChangeUndoneColours[] = R"(










             rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr














)";

// A change that the earlier version of the program cut short between its journal and
// its end is undone before anything reads the files, the operator is told, and the
// journal goes.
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
  EXPECT_FALSE(std::filesystem::exists("QUILLR.JNL"));
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_TRUE(screen_is(rig.screen_text(), kChangeUndoneScreen));
  EXPECT_TRUE(screen_is(screen_colours(rig.con, {{'r', kRed}}), kChangeUndoneColours));

  // Undone once: the next start goes straight on.
  choose_exit(rig.keys);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.keys.beep_count(), 1);
}

// The log after a crash: the commits that were whole are applied before anything reads
// the files; the one cut short after them was never committed, so it is dropped, and
// the operator is told that the last change was undone. A log that ends with a whole
// commit is applied without a word.
TEST(StartUp, TheLogIsAppliedAndACommitCutShortIsDropped) {
  for (const bool cut_short : {true, false}) {
    SCOPED_TRACE(cut_short ? "cut short" : "whole");
    TestRig rig;
    write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
    write_file_bytes("QUILLNAM.DTA", kEmployerLine);
    write_file_bytes("QUILLR.DAT", std::string(84 * 2, 'M'));
    UnsetBytes log;
    const auto header = wal::header(7);
    log.assign(header.begin(), header.end());
    const std::vector<uint8_t> record(84, 'N');
    wal::encode_commit(7, 1, {{"QUILLR.DAT", 84 * 3}}, {{0, 84 * 2, record.data(), 84}}, &log);
    const std::vector<uint8_t> other(84, 'X');
    wal::encode_commit(7, 2, {{"QUILLR.DAT", 84 * 3}}, {{0, 84, other.data(), 84}}, &log);
    if (cut_short) log.resize(log.size() - 10);
    write_file_bytes("QUILLR.WAL", std::string(log.begin(), log.end()));
    if (cut_short) {
      try {
        start_up(rig.s);
        FAIL() << "start-up did not wait for a key";
      } catch (const OutOfKeys&) {
      }
      EXPECT_EQ(read_file_bytes("QUILLR.DAT"), std::string(84 * 2, 'M') + std::string(84, 'N'));
      EXPECT_EQ(rig.keys.beep_count(), 1);
      EXPECT_TRUE(screen_is(rig.screen_text(), kChangeUndoneScreen));
    } else {
      choose_exit(rig.keys);
      EXPECT_EQ(start_up(rig.s), 0);
      EXPECT_EQ(read_file_bytes("QUILLR.DAT"),
                std::string(84, 'M') + std::string(84, 'X') + std::string(84, 'N'));
      EXPECT_EQ(rig.keys.beep_count(), 0);
    }
    // Applied once: the log counts for nothing any more.
    std::string bytes = read_file_bytes("QUILLR.WAL");
    const std::optional<wal::Contents> now = wal::decode(bytes);
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(now->commits.empty());
    EXPECT_FALSE(now->torn);
  }
}

// A log whose checksums hold is never dropped because a data file cannot be read: the
// start stops with the hardware screen, the log stays, and a later start applies it.
TEST(StartUp, ALogIsKeptWhenADataFileCannotBeOpened) {
  TestRig rig;
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA", kEmployerLine);
  write_file_bytes("QUILLR.DAT", std::string(84 * 2, 'M'));
  UnsetBytes log;
  const auto header = wal::header(3);
  log.assign(header.begin(), header.end());
  const std::vector<uint8_t> record(84, 'N');
  wal::encode_commit(3, 1, {{"QUILLR.DAT", 84 * 3}}, {{0, 84 * 2, record.data(), 84}}, &log);
  const std::string bytes(log.begin(), log.end());
  write_file_bytes("QUILLR.WAL", bytes);
  rig.fs.arm(FaultFileSystem::Op::kOpen, 2, EIO);  // the log's, then the master file's
  EXPECT_EQ(start_up(rig.s), 1);
  EXPECT_NE(rig.screen().find("UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE."), std::string::npos)
      << rig.screen();
  EXPECT_EQ(read_file_bytes("QUILLR.WAL"), bytes);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), std::string(84 * 2, 'M'));
  rig.s.pager.detach_drive();

  // The next start, with the device well again.
  HeadlessBackend keys;
  Console con{keys};
  State next{con, rig.printer, rig.clock, rig.posix};
  choose_exit(keys);
  EXPECT_EQ(start_up(next), 0);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), std::string(84 * 2, 'M') + std::string(84, 'N'));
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

// A symbolic link planted in the data directory in place of one of the program's files
// is refused when the program opens it: the unrecoverable-error stop, and the file it
// points to keeps its bytes and its mode.
TEST(StartUp, PlantedLinkIsRefusedAndItsTargetLeftAlone) {
  // The file, and the menu choice with the keys of a run that opens it (the listing
  // opens the index and the master file, posting the transaction file).
  const struct {
    const char* name;
    const char* keys;
  } cases[] = {{"QUILLRX.IDX", "6\r"}, {"QUILLR.DAT", "6\r"}, {"QUILLRTN.TRN", "4\r12-31-2026\r"},
               {"QUILLR.JNL", "6\r"},  {"QUILLR.WAL", "6\r"}, {"QUILLR.LCK", "6\r"}};
  for (const auto& [name, keys] : cases) {
    SCOPED_TRACE(name);
    TestRig rig;
    write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
    write_file_bytes("QUILLNAM.DTA", kEmployerLine);
    write_file_bytes("victim", "NOT A PAYROLL FILE\n");
    ASSERT_EQ(chmod("victim", 0644), 0);
    ASSERT_EQ(symlink("victim", name), 0);
    rig.keys.type(keys);
    EXPECT_EQ(start_up(rig.s), 1);
    EXPECT_EQ(rig.screen(),
              "     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE." + std::string(25, '\n'));
    EXPECT_EQ(read_file_bytes("victim"), "NOT A PAYROLL FILE\n");
    struct stat st {};
    ASSERT_EQ(stat("victim", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

}  // namespace
}  // namespace quillary
