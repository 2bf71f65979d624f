// The backups that posting and the year-to-date reset take before they change
// anything, the disk-full stop when one cannot be written, and the restore of a backup
// (in a real temporary directory, as the tool does it).
#include "data/backup.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/file_names.h"
#include "data/history.h"
#include "data/keyed_index.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "reports/posting.h"
#include "reports/ytd_reset.h"
#include "testing/crash_file_system.h"
#include "testing/fault_file_system.h"
#include "testing/full_files.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TestRig;
using testing::transaction;
using testing::wages;
using testing::write_file_bytes;

const std::vector<std::string> kFiles = {"QUILLR.DAT", "QUILLRX.IDX", "QUILLRTN.TRN",
                                         "QUILLNAM.DTA"};

std::map<std::string, std::string> data_files() {
  std::map<std::string, std::string> out;
  for (const std::string& f : kFiles) out[f] = read_file_bytes(f);
  return out;
}

std::map<std::string, std::string> backup_files(const std::string& name) {
  std::map<std::string, std::string> out;
  for (const std::string& f : kFiles) out[f] = read_file_bytes("BACKUP/" + name + "/" + f);
  return out;
}

std::vector<std::string> backup_names() {
  PosixFileSystem fs;
  std::vector<Backup> backups;
  EXPECT_EQ(list_backups(fs, DataDirectory{}, &backups), 0);
  std::vector<std::string> out;
  for (const Backup& b : backups) out.push_back(b.name);
  return out;
}

// The employer data file of an employer of this name.
std::string employer_line(const std::string& name) {
  EmployerData e;
  e.federal_id = "12-3456789";
  e.state_maximum = 7000;
  e.fica_maximum = 168600;
  e.employer_name = name;
  e.employer_address = "1 MAIN ST";
  return employer_data_line(e);
}

// A drive for a restore on a fresh memory file system: the current files and backup
// name holding the other files (an empty text: no such file), made durable.
void put_restore_drive(testing::CrashFileSystem& fs, const std::string& name,
                       const std::map<std::string, std::string>& current,
                       const std::map<std::string, std::string>& backup) {
  auto put = [&](const std::string& path, const std::string& bytes) {
    int fd = -1;
    ASSERT_EQ(fs.open_rw(path, &fd), 0);
    ASSERT_EQ(fs.pwrite(fd, bytes.data(), bytes.size(), 0), 0);
    fs.close(fd);
  };
  ASSERT_EQ(fs.make_directory("BACKUP"), 0);
  ASSERT_EQ(fs.make_directory("BACKUP/" + name), 0);
  for (const std::string& f : kFiles) {
    if (!current.at(f).empty()) put(f, current.at(f));
    if (!backup.at(f).empty()) put("BACKUP/" + name + "/" + f, backup.at(f));
  }
  fs.settle();
}

// The four files the next start sees after a stopped restore, once it has rolled back
// what the restore left undone.
std::map<std::string, std::string> files_at_next_start(testing::CrashFileSystem& fs) {
  fs.restart();
  {
    Pager next(fs);
    EXPECT_EQ(next.attach_drive("QUILLR.LCK", "QUILLR.WAL"), 0);
    next.recover(committed_file_names());
  }
  std::map<std::string, std::string> now;
  for (const auto& [path, bytes] : fs.snapshot(kFiles)) now[path] = bytes;
  return now;
}

// Employees 007 and 012 with one open transaction each, and the employer's data.
struct PayrollBackups : ::testing::Test {
  PayrollBackups() {
    open_employees(rig.s, rig.s.store);
    testing::add_employee_records(rig.s, "007", "SMITH JOHN");
    testing::add_employee_records(rig.s, "012", "JONES MARY");
    close_master_files(rig.s);
    testing::write_transactions(
        rig.s, {transaction("0072", wages(100), "W1"), transaction("0121", wages(50), "W1")});
    rig.s.employer.employer_name = "ACME TOOL CO";
    write_file_bytes("QUILLNAM.DTA", employer_line("ACME TOOL CO"));
    before = data_files();
  }
  void post() {
    rig.keys.type("12-31-2026");
    rig.keys.key(keys::kEnter);
    post_transactions(rig.s.store, rig.s.print, rig.s);
  }
  // The program ends: its files closed, the drive let go.
  void end_program() {
    close_all_files(rig.s);
    rig.s.pager.detach_drive();
  }
  int restore(const std::string& name, std::string* message = nullptr) {
    PosixFileSystem fs;
    std::ostringstream out;
    const int status = restore_backup(fs, rig.clock, DataDirectory{}, name, out);
    if (message != nullptr) *message = out.str();
    return status;
  }

  TestRig rig;
  std::map<std::string, std::string> before;
};

TEST_F(PayrollBackups, PostingKeepsTheFilesAsTheyWereBeforeIt) {
  post();
  EXPECT_EQ(read_file_bytes("QUILLRTN.TRN"), "");  // posted and deleted
  EXPECT_EQ(backup_names(), std::vector<std::string>{"20261222-103000-post"});
  EXPECT_EQ(backup_files("20261222-103000-post"), before);
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status("BACKUP").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status("BACKUP/20261222-103000-post").permissions(), fs::perms::owner_all);
  for (const std::string& f : kFiles) {
    EXPECT_EQ(fs::status("BACKUP/20261222-103000-post/" + f).permissions(),
              fs::perms::owner_read | fs::perms::owner_write)
        << f;
  }
}

TEST_F(PayrollBackups, TheResetKeepsTheFilesAsTheyWereBeforeIt) {
  post();
  const auto posted = data_files();
  rig.clock.set("12-31-2026", "17:45:09");
  rig.keys.type("Y\r");
  reset_year_to_date(rig.s.store, rig.s);
  EXPECT_EQ(backup_names(),
            (std::vector<std::string>{"20261222-103000-post", "20261231-174509-reset"}));
  EXPECT_EQ(backup_files("20261231-174509-reset"), posted);
  EXPECT_NE(read_file_bytes("QUILLR.DAT"), posted.at("QUILLR.DAT"));
}

TEST_F(PayrollBackups, NothingToPostTakesNoBackup) {
  post();
  rig.keys.type("12-31-2026");
  rig.keys.key(keys::kEnter);
  rig.keys.key(" ");  // the no-transactions screen
  post_transactions(rig.s.store, rig.s.print, rig.s);
  EXPECT_EQ(backup_names().size(), 1u);
}

// A disk too full for the backup stops the run with the disk-full stop before it
// changes or prints anything.
TEST_F(PayrollBackups, ABackupThatDoesNotFitStopsTheRunBeforeItChangesAnything) {
  for (auto run : {+[](PayrollBackups& p) { p.post(); },
                   +[](PayrollBackups& p) {
                     p.rig.keys.type("Y\r");
                     reset_year_to_date(p.rig.s.store, p.rig.s);
                   }}) {
    rig.fs.arm(FaultFileSystem::Op::kWrite, 1, ENOSPC);
    try {
      run(*this);
      ADD_FAILURE() << "the run went on";
    } catch (const DeviceError& e) {
      EXPECT_EQ(e.code, error_code::kDiskFull) << e.where;
    }
    rig.fs.disarm();
    close_all_files(rig.s);
    EXPECT_EQ(data_files(), before);
    EXPECT_TRUE(backup_names().empty());
    EXPECT_EQ(rig.printer.text(), "");
    std::vector<std::string> in_folder;
    PosixFileSystem posix;
    ASSERT_EQ(posix.list_directory("BACKUP", &in_folder), 0);
    EXPECT_TRUE(in_folder.empty());
  }
}

// Restored after a posting and a new employee (so the master file and the index are
// shorter again, the transaction file back): every file as it was before the posting,
// the index consistent, and what was replaced kept as one more backup.
TEST_F(PayrollBackups, ARestoredBackupGivesBackTheFilesAndKeepsTheReplacedOnes) {
  post();
  open_employees(rig.s, rig.s.store);
  testing::add_employee_records(rig.s, "020", "BROWN ANN");
  close_master_files(rig.s);
  write_file_bytes("QUILLNAM.DTA", employer_line("OTHER CO"));
  const auto replaced = data_files();
  end_program();

  rig.clock.set("12-23-2026", "09:00:00");
  std::string message;
  ASSERT_EQ(restore("20261222-103000-post", &message), 0) << message;
  EXPECT_EQ(message,
            "restored 20261222-103000-post; the files before it are in "
            "BACKUP/20261223-090000-restore\n");
  EXPECT_EQ(data_files(), before);
  EXPECT_TRUE(testing::data_files_consistent());
  {
    PosixFileSystem fs;
    bool waits = true;
    EXPECT_EQ(work_waits(fs, ".", kFiles, &waits), 0);
    EXPECT_FALSE(waits);
  }
  EXPECT_EQ(backup_names(),
            (std::vector<std::string>{"20261222-103000-post", "20261223-090000-restore"}));
  EXPECT_EQ(backup_files("20261223-090000-restore"), replaced);

  // And back again: the transaction file the kept backup lacks is gone again.
  ASSERT_EQ(restore("20261223-090000-restore", &message), 0) << message;
  EXPECT_EQ(data_files(), replaced);
  EXPECT_FALSE(std::filesystem::exists("QUILLRTN.TRN"));
}

// The backup records where the history stood; the restore puts the files back but never
// the history: it appends one entry that names the backup and that place.
TEST_F(PayrollBackups, ARestoreAppendsToTheHistoryNamingWhereTheBackupStood) {
  PosixFileSystem fs;
  const HistoryMark before_posting = history_mark(fs, ".");
  ASSERT_GT(before_posting.sequence, 0u);  // the employees and transactions added
  post();
  const std::string manifest = read_file_bytes("BACKUP/20261222-103000-post/BACKUP.INF");
  static const char* digits = "0123456789abcdef";
  std::string hash;
  for (uint8_t b : before_posting.hash) hash += std::string{digits[b >> 4], digits[b & 15]};
  EXPECT_NE(
      manifest.find("\nhistory " + std::to_string(before_posting.sequence) + " " + hash + "\n"),
      std::string::npos)
      << manifest;
  EXPECT_FALSE(std::filesystem::exists("BACKUP/20261222-103000-post/QUILLR.LOG"));
  end_program();
  const std::string history = read_file_bytes(kHistoryFileName);
  const HistoryMark after_posting = history_mark(fs, ".");

  ASSERT_EQ(restore("20261222-103000-post"), 0);
  const std::string now = read_file_bytes(kHistoryFileName);
  ASSERT_GT(now.size(), history.size());
  EXPECT_EQ(now.substr(0, history.size()), history);  // never shortened
  HistoryReader reader(fs, kHistoryFileName);
  ASSERT_EQ(reader.open(), 0);
  HistoryEntry e;
  while (reader.next(&e)) {
  }
  EXPECT_EQ(reader.damage(), HistoryDamage::kNone);
  EXPECT_EQ(e.kind, static_cast<int>(HistoryKind::kRestore));
  EXPECT_EQ(e.sequence, after_posting.sequence + 1);
  EXPECT_EQ(e.text, "20261222-103000-post");
  EXPECT_EQ(e.reference_sequence, before_posting.sequence);
  EXPECT_FALSE(e.changes.empty());  // the records put back, before and after
}

// The restore stopped by a kill, a power loss, a full disk or an I/O error at each of
// its writes, renames, removals and syncs, and the program started again: the four files
// are all as before the restore or all as the backup holds them.
TEST_F(PayrollBackups, ARestoreStoppedAnywhereLeavesTheOldFilesOrTheNew) {
  using testing::CrashFileSystem;
  post();
  open_employees(rig.s, rig.s.store);
  testing::add_employee_records(rig.s, "020", "BROWN ANN");
  close_master_files(rig.s);
  write_file_bytes("QUILLNAM.DTA", employer_line("OTHER CO"));
  const auto replaced = data_files();
  end_program();
  const std::string name = "20261222-103000-post";

  // The next start after the restore stopped (or ended): true when it had ended.
  auto after_restart = [&](CrashFileSystem& fs, int status, bool finished, const std::string& out) {
    const std::map<std::string, std::string> now = files_at_next_start(fs);
    // The history has the restore's entry exactly when the files are the backup's.
    HistoryReader history(fs, kHistoryFileName);
    int restores = 0;
    if (history.open() == 0) {
      HistoryEntry e;
      while (history.next(&e)) restores += e.kind == static_cast<int>(HistoryKind::kRestore);
      EXPECT_EQ(history.damage(), HistoryDamage::kNone) << history.what();
    }
    EXPECT_EQ(restores, now == before ? 1 : 0) << out;
    if (finished) {
      EXPECT_EQ(status, 0) << out;
      EXPECT_TRUE(now == before);
      return true;
    }
    EXPECT_TRUE(now == before || now == replaced) << out;
    if (status == 0) {
      EXPECT_TRUE(now == before);
    }
    return false;
  };

  for (auto mode : {CrashFileSystem::Mode::kKill, CrashFileSystem::Mode::kPowerLoss,
                    CrashFileSystem::Mode::kFull, CrashFileSystem::Mode::kIo}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(testing::mode_name(mode)) + " at " + std::to_string(n));
      CrashFileSystem fs;
      put_restore_drive(fs, name, replaced, before);  // the drive before the restore
      fs.cut_at(mode, n);
      std::ostringstream out;
      const int status = restore_backup(fs, rig.clock, DataDirectory{}, name, out);
      if (after_restart(fs, status, !fs.cut_reached(), out.str())) break;
    }
  }
  // An I/O error at each sync (the error modes above fail writes only).
  for (long n = 1;; ++n) {
    SCOPED_TRACE("sync error at " + std::to_string(n));
    CrashFileSystem fs;
    put_restore_drive(fs, name, replaced, before);
    FaultFileSystem fault(fs);
    fault.arm(FaultFileSystem::Op::kSync, n, EIO);
    std::ostringstream out;
    const int status = restore_backup(fault, rig.clock, DataDirectory{}, name, out);
    if (after_restart(fs, status, !fault.tripped(), out.str())) break;
  }
}

TEST_F(PayrollBackups, NoRestoreWhileTheProgramHoldsTheDrive) {
  post();
  ASSERT_TRUE(rig.s.pager.drive_attached());
  const auto now = data_files();
  std::string message;
  EXPECT_EQ(restore("20261222-103000-post", &message), 2);
  EXPECT_EQ(message,
            ".: the payroll files are in use by the program; restore after it has ended\n");
  EXPECT_EQ(data_files(), now);
  EXPECT_EQ(backup_names().size(), 1u);
}

TEST_F(PayrollBackups, ADamagedOrUnknownBackupIsNotRestored) {
  post();
  end_program();
  const auto now = data_files();
  // An index node whose key count is out of range.
  std::string index = read_file_bytes("BACKUP/20261222-103000-post/QUILLRX.IDX");
  ASSERT_GT(index.size(), 300u);
  for (size_t i = 256; i < 300; ++i) index[i] = '\xFF';
  write_file_bytes("BACKUP/20261222-103000-post/QUILLRX.IDX", index);

  const struct {
    const char* name;
    int status;
    const char* message_start;
  } cases[] = {
      {"20261222-103000-post", 1, "backup 20261222-103000-post is damaged; nothing was restored\n"},
      {"20261222-103000-reset", 1, "no backup 20261222-103000-reset in BACKUP\n"},
      {"../BACKUP/20261222-103000-post", 1, "no backup ../BACKUP/20261222-103000-post in BACKUP\n"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(restore(c.name, &message), c.status) << c.name;
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
    EXPECT_EQ(data_files(), now) << c.name;
    EXPECT_EQ(backup_names().size(), 1u) << c.name;
  }
}

// A backup that lacks a file the program cannot do without, holds something that is not
// a regular file, one longer than it can be, or employer data that is not the eleven
// items, is refused with a line that names the file and says why; nothing changes.
TEST_F(PayrollBackups, ABackupThatFailsItsChecksIsRefusedAndNothingChanges) {
  namespace fs = std::filesystem;
  post();
  end_program();
  const std::string name = "20261222-103000-post";
  const std::string folder = "BACKUP/" + name + "/";
  const auto now = data_files();
  const auto kept = backup_files(name);
  std::string random(300, '\0');
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 151 + 7) % 256);

  const struct {
    const char* what;
    const char* file;
    std::function<void(const std::string& path)> spoil;
    const char* says;
  } cases[] = {
      {"no master file", "QUILLR.DAT", [](const std::string& p) { fs::remove(p); },
       "QUILLR.DAT (the master file) is missing"},
      {"no index", "QUILLRX.IDX", [](const std::string& p) { fs::remove(p); },
       "QUILLRX.IDX (the index) is missing"},
      {"no employer data", "QUILLNAM.DTA", [](const std::string& p) { fs::remove(p); },
       "QUILLNAM.DTA (the employer data) is missing"},
      {"a link for the master file", "QUILLR.DAT",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_symlink("../../QUILLR.DAT", p);
       },
       "QUILLR.DAT (the master file) is a symbolic link, not a file"},
      {"a FIFO for the index", "QUILLRX.IDX",
       [](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       "QUILLRX.IDX (the index) is a FIFO, not a file"},
      {"a folder for the employer data", "QUILLNAM.DTA",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "QUILLNAM.DTA (the employer data) is a folder, not a file"},
      {"a FIFO for the transactions", "QUILLRTN.TRN",
       [](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       "QUILLRTN.TRN (the transaction file) is a FIFO, not a file"},
      {"a master file too long", "QUILLR.DAT",
       [](const std::string& p) { fs::resize_file(p, 32000 * 84 + 1); },
       "QUILLR.DAT (the master file) is longer than it can be (at most 2688000 bytes)"},
      {"random employer data", "QUILLNAM.DTA",
       [&](const std::string& p) { write_file_bytes(p, random); },
       "QUILLNAM.DTA (the employer data) does not hold the eleven items of one line"},
      {"empty employer data", "QUILLNAM.DTA", [](const std::string& p) { write_file_bytes(p, ""); },
       "QUILLNAM.DTA (the employer data) does not hold the eleven items of one line"},
      {"one item of employer data", "QUILLNAM.DTA",
       [](const std::string& p) { write_file_bytes(p, "\"12-3456789\"\r\n"); },
       "QUILLNAM.DTA (the employer data) does not hold the eleven items of one line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + c.file;
    const std::string bytes = kept.at(c.file);
    c.spoil(path);
    std::string message;
    EXPECT_EQ(restore(name, &message), 1);
    EXPECT_EQ(message, "backup " + name + ": " + c.says + "; nothing was restored\n");
    EXPECT_EQ(data_files(), now);
    EXPECT_EQ(backup_names(), std::vector<std::string>{name});
    // Put right for the next case.
    fs::remove_all(path);
    if (!bytes.empty()) write_file_bytes(path, bytes);
  }
  // Put right, the same backup restores.
  EXPECT_EQ(restore(name), 0);
}

// Another restore holding the drive is named as such, not taken for the program.
TEST_F(PayrollBackups, ASecondRestoreAtOnceIsToldThatARestoreHoldsTheDrive) {
  post();
  end_program();
  PosixFileSystem fs;
  int held = -1;
  ASSERT_EQ(fs.lock("BACKUP/" + std::string(kRestoreLockName), true, &held), 0);
  const auto now = data_files();
  std::string message;
  EXPECT_EQ(restore("20261222-103000-post", &message), 2);
  EXPECT_EQ(message, "BACKUP: another restore holds the drive; try again after it has ended\n");
  EXPECT_EQ(data_files(), now);
  fs.close(held);
  EXPECT_EQ(restore("20261222-103000-post", &message), 0) << message;
}

// Links planted in BACKUP/ are never followed: a link named like a leftover temporary
// folder and one named like the oldest backup are removed or passed over as links, and
// the files of the folders they point to stay.
TEST_F(PayrollBackups, LinksInTheBackupFolderNeverTakeFilesOutsideIt) {
  namespace fs = std::filesystem;
  post();
  end_program();
  fs::create_directory("elsewhere");
  write_file_bytes("elsewhere/QUILLR.DAT", "keep me");
  write_file_bytes("elsewhere/notes.txt", "and me");
  fs::create_directory_symlink("../elsewhere", "BACKUP/.tmp-20261201-000000-post");
  fs::create_directory_symlink("../elsewhere", "BACKUP/20000101-000000-post");
  PosixFileSystem pfs;
  const DataDirectory dir;
  for (int i = 0; i < kBackupsKept + 1; ++i) {
    rig.clock.set("12-24-2026", "10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    std::string name;
    ASSERT_EQ(make_backup(pfs, rig.clock, dir, "post", &name), 0);
    ASSERT_EQ(prune_backups(pfs, dir, name), 0);
  }
  EXPECT_EQ(read_file_bytes("elsewhere/QUILLR.DAT"), "keep me");
  EXPECT_EQ(read_file_bytes("elsewhere/notes.txt"), "and me");
  EXPECT_FALSE(fs::exists(fs::symlink_status("BACKUP/.tmp-20261201-000000-post")));
  EXPECT_TRUE(fs::is_symlink("BACKUP/20000101-000000-post"));
  const std::vector<std::string> names = backup_names();
  EXPECT_EQ(names.size(), static_cast<size_t>(kBackupsKept));
  EXPECT_EQ(std::count(names.begin(), names.end(), "20000101-000000-post"), 0);
  std::string message;
  EXPECT_EQ(restore("20000101-000000-post", &message), 1);
  EXPECT_EQ(message, "no backup 20000101-000000-post in BACKUP\n");
}

// --- A full drive: every employee the master file holds, every transaction slot used ---

// The backup of a full drive counts all of it, and after the live files changed (an
// employee deleted through the store, a shorter transaction file, other employer data)
// the restore puts back exactly the backup's bytes.
TEST(FullDriveBackup, IsListedWithItsCountsAndRestoredByteForByte) {
  TestRig rig;
  testing::copy_full_drive(rig.dir.path());
  const auto full = data_files();
  ASSERT_EQ(full.at("QUILLR.DAT").size(), 31996u * 84);
  ASSERT_EQ(full.at("QUILLRTN.TRN").size(), 32767u * kTransRecordLength);
  PosixFileSystem fs;
  std::string name;
  ASSERT_EQ(make_backup(fs, rig.clock, DataDirectory{}, "post", &name), 0);
  EXPECT_EQ(backup_files(name), full);
  std::vector<Backup> backups;
  ASSERT_EQ(list_backups(fs, DataDirectory{}, &backups), 0);
  ASSERT_EQ(backups.size(), 1u);
  const BackupCounts counts = count_backup(fs, DataDirectory{}, backups[0]);
  EXPECT_EQ(counts.employees, 6399);
  EXPECT_EQ(counts.employees_unknown, "");
  EXPECT_EQ(counts.open_transactions, 32766);
  EXPECT_EQ(counts.transactions_unknown, "");

  rig.keys.key(" ");  // past the warning that the master file is nearly full
  open_employees(rig.s, rig.s.store);
  for (const char* key : {"0A0!", "0A01", "0A02", "0A03", "0A04"}) index_remove(rig.s.index, key);
  close_master_files(rig.s);
  rig.s.pager.detach_drive();
  write_file_bytes("QUILLRTN.TRN", full.at("QUILLRTN.TRN").substr(0, 100 * kTransRecordLength));
  write_file_bytes("QUILLNAM.DTA", employer_line("OTHER CO"));
  const auto changed = data_files();
  ASSERT_NE(changed.at("QUILLRX.IDX"), full.at("QUILLRX.IDX"));

  rig.clock.set("12-23-2026", "09:00:00");
  std::ostringstream out;
  ASSERT_EQ(restore_backup(fs, rig.clock, DataDirectory{}, name, out), 0) << out.str();
  EXPECT_TRUE(data_files() == full);  // not EXPECT_EQ: megabytes of bytes in the message
  EXPECT_TRUE(backup_files("20261223-090000-restore") == changed);
}

// A restore of the full drive over other files, killed at each of its writes (and, as
// at a power loss, at each of its syncs too), and the program started again: the four
// files are all the old ones or all the backup's.
TEST(FullDriveBackup, ARestoreStoppedAtAnyWriteOrSyncLeavesTheOldFilesOrTheNew) {
  using testing::CrashFileSystem;
  TestRig rig;
  testing::copy_full_drive(rig.dir.path());
  const auto full = data_files();
  std::map<std::string, std::string> old = full;
  old["QUILLR.DAT"] = full.at("QUILLR.DAT").substr(0, 31991 * 84);
  old["QUILLRTN.TRN"] = full.at("QUILLRTN.TRN").substr(0, 3 * kTransRecordLength);
  old["QUILLNAM.DTA"] = employer_line("OTHER CO");
  const std::string name = "20261222-103000-post";

  for (auto mode : {CrashFileSystem::Mode::kKill, CrashFileSystem::Mode::kPowerLoss}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(testing::mode_name(mode)) + " at " + std::to_string(n));
      CrashFileSystem fs;
      put_restore_drive(fs, name, old, full);
      fs.cut_at(mode, n);
      std::ostringstream out;
      const int status = restore_backup(fs, rig.clock, DataDirectory{}, name, out);
      const bool finished = !fs.cut_reached();
      const auto now = files_at_next_start(fs);
      if (finished) {
        EXPECT_EQ(status, 0) << out.str();
        EXPECT_TRUE(now == full);
        break;
      }
      EXPECT_TRUE(now == old || now == full) << out.str();
      if (status == 0) {
        EXPECT_TRUE(now == full);
      }
    }
  }
}

}  // namespace
}  // namespace quillary
