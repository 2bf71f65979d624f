// The backup folders beside the data files: what a backup holds, its name, the pruning
// rule, that a failure at any step leaves no backup listed and the data untouched, and
// the listing's kinds, times and counts, damaged files named in place of a count.
#include "data/backup.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/keyed_index.h"
#include "platform/errors.h"
#include "testing/fault_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + i / 7);
  return b;
}

// A data drive B with a master file, an index and employer data, but no transaction
// file (as after a posting).
struct Drive {
  Drive() {
    dir.path = "B";
    mem.contents("B/QUILLR.DAT") = pattern(6 * 84, 1);
    mem.contents("B/QUILLRX.IDX") = pattern(3 * 256, 2);
    mem.contents("B/QUILLNAM.DTA") = pattern(120, 3);
  }
  std::vector<std::string> names() {
    std::vector<Backup> backups;
    EXPECT_EQ(list_backups(mem, dir, &backups), 0);
    std::vector<std::string> out;
    for (const Backup& b : backups) out.push_back(b.name);
    return out;
  }
  std::map<std::string, Bytes> data() {
    return {{"QUILLR.DAT", mem.contents("B/QUILLR.DAT")},
            {"QUILLRX.IDX", mem.contents("B/QUILLRX.IDX")},
            {"QUILLNAM.DTA", mem.contents("B/QUILLNAM.DTA")}};
  }
  MemoryFileSystem mem;
  FixedClock clock{"12-22-2026", "10:30:05"};
  DataDirectory dir;
};

TEST(Backup, HoldsTheFilesThatExistByteForByte) {
  Drive d;
  std::string name;
  ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &name), 0);
  EXPECT_EQ(name, "20261222-103005-post");
  const std::string folder = "B/BACKUP/" + name + "/";
  EXPECT_EQ(d.mem.contents(folder + "QUILLR.DAT"), pattern(6 * 84, 1));
  EXPECT_EQ(d.mem.contents(folder + "QUILLRX.IDX"), pattern(3 * 256, 2));
  EXPECT_EQ(d.mem.contents(folder + "QUILLNAM.DTA"), pattern(120, 3));
  EXPECT_FALSE(d.mem.exists(folder + "QUILLRTN.TRN"));

  std::vector<Backup> backups;
  ASSERT_EQ(list_backups(d.mem, d.dir, &backups), 0);
  ASSERT_EQ(backups.size(), 1u);
  ASSERT_EQ(backups[0].files.size(), 3u);
  EXPECT_EQ(backups[0].files[0].name, "QUILLR.DAT");
  EXPECT_EQ(backups[0].files[0].bytes, 6 * 84);
  EXPECT_EQ(backups[0].files[1].name, "QUILLRX.IDX");
  EXPECT_EQ(backups[0].files[1].bytes, 3 * 256);
  EXPECT_EQ(backups[0].files[2].name, "QUILLNAM.DTA");
  EXPECT_EQ(backups[0].files[2].bytes, 120);
}

// In the same second a counter tells the backups apart, and the tenth still lists
// after the ninth.
TEST(Backup, ATakenNameGetsACounter) {
  Drive d;
  std::vector<std::string> made;
  for (int i = 0; i < 11; ++i) {
    std::string name;
    ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &name), 0);
    made.push_back(name);
  }
  EXPECT_EQ(made[0], "20261222-103005-post");
  EXPECT_EQ(made[1], "20261222-103005-post-2");
  EXPECT_EQ(made[10], "20261222-103005-post-11");
  EXPECT_EQ(d.names(), made);
}

TEST(Backup, NamesAndStamps) {
  EXPECT_EQ(backup_stamp(FixedClock("01-02-2027", "03:04:05")), "20270102-030405");
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"20261222-103005-post", true},       {"20261222-103005-reset", true},
      {"20261222-103005-restore", true},    {"20261222-103005-post-2", true},
      {"20261222-103005-post-17", true},    {"20261222-103005-post-1", false},
      {"20261222-103005-post-02", false},   {"20261222-103005-post-", false},
      {"20261222-103005-posts", false},     {"20261222-103005-other", false},
      {".tmp-20261222-103005-post", false}, {"2026122-103005-post", false},
      {"20261222_103005-post", false},      {"../20261222-103005-post", false},
      {"20261222-103005", false},           {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_backup_name(c.name), c.valid) << c.name;
}

// The newest twelve stay, and the newest reset one however old it is.
TEST(Backup, PruningKeepsTheNewestTwelveAndTheNewestReset) {
  const struct {
    const char* what;
    std::string kinds;  // one letter per backup, oldest first: p post, r reset
    std::string kept;   // of each, whether it survives
  } cases[] = {
      {"twelve are all kept", "pppppppppppp", "111111111111"},
      {"the oldest post goes", "ppppppppppppp", "0111111111111"},
      {"an old reset stays", "rppppppppppppp", "10111111111111"},
      {"only the newest reset stays", "rrppppppppppppp", "010111111111111"},
      {"a reset among the twelve", "rpppppppppppprp", "000111111111111"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    std::vector<std::string> made;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      d.clock.set("12-22-2026", "10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00");
      std::string name;
      ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, c.kinds[i] == 'r' ? "reset" : "post", &name), 0);
      made.push_back(name);
    }
    ASSERT_EQ(prune_backups(d.mem, d.dir), 0);
    std::vector<std::string> expected;
    for (size_t i = 0; i < made.size(); ++i) {
      if (c.kept[i] == '1') expected.push_back(made[i]);
      EXPECT_EQ(d.mem.exists("B/BACKUP/" + made[i] + "/QUILLR.DAT"), c.kept[i] == '1') << made[i];
    }
    EXPECT_EQ(d.names(), expected);
  }
}

// A full disk (or any failure) at any step: no new backup is listed, nothing is left
// under the temporary name and the data files are as they were; once the step works
// the backup is complete.
TEST(Backup, AFailureAnywhereListsNoHalfBackup) {
  using Op = FaultFileSystem::Op;
  for (Op op : {Op::kOpen, Op::kRead, Op::kWrite, Op::kSize, Op::kSync, Op::kDirectory}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)) + " number " +
                   std::to_string(n));
      Drive d;
      std::string first;
      ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "reset", &first), 0);
      const auto data = d.data();
      FaultFileSystem fault(d.mem);
      fault.arm(op, n, ENOSPC);
      d.clock.set("12-23-2026", "08:00:00");
      std::string name;
      const int err = make_backup(fault, d.clock, d.dir, "post", &name);
      EXPECT_EQ(d.data(), data);
      std::vector<std::string> in_folder;
      ASSERT_EQ(d.mem.list_directory("B/BACKUP", &in_folder), 0);
      std::sort(in_folder.begin(), in_folder.end());
      if (err == 0) {
        // Past the last step of this kind: the backup is all there.
        EXPECT_EQ(d.names(), (std::vector<std::string>{first, "20261223-080000-post"}));
        EXPECT_EQ(d.mem.contents("B/BACKUP/20261223-080000-post/QUILLR.DAT"),
                  data.at("QUILLR.DAT"));
        EXPECT_EQ(d.mem.contents("B/BACKUP/20261223-080000-post/QUILLNAM.DTA"),
                  data.at("QUILLNAM.DTA"));
        break;
      }
      EXPECT_EQ(err, ENOSPC);
      // The last step, the directory sync after the rename, may fail with the backup in
      // place: it is complete, only not yet known to be durable.
      if (in_folder.size() == 2 && in_folder[1] == "20261223-080000-post") continue;
      EXPECT_EQ(in_folder, std::vector<std::string>{first});
    }
  }
}

TEST(Backup, WhatAnInterruptedBackupLeftIsRemoved) {
  Drive d;
  ASSERT_EQ(d.mem.make_directory("B/BACKUP"), 0);
  ASSERT_EQ(d.mem.make_directory("B/BACKUP/.tmp-20261201-000000-post"), 0);
  d.mem.contents("B/BACKUP/.tmp-20261201-000000-post/QUILLR.DAT") = pattern(10, 9);
  EXPECT_TRUE(d.names().empty());
  std::string name;
  ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &name), 0);
  std::vector<std::string> in_folder;
  ASSERT_EQ(d.mem.list_directory("B/BACKUP", &in_folder), 0);
  EXPECT_EQ(in_folder, std::vector<std::string>{name});
  EXPECT_FALSE(d.mem.exists("B/BACKUP/.tmp-20261201-000000-post/QUILLR.DAT"));
}

// The program's entry: the backup goes onto the data drive of the run (drive B is the
// directory B), and a full disk is the disk-full stop with nothing new listed.
TEST(Backup, BeforeARunOnTheDataDrive) {
  Drive d;
  FaultFileSystem fault(d.mem);
  PayrollFiles f(fault, d.clock);
  f.data_drive = "B:";
  back_up_data_files(f, "reset");
  EXPECT_EQ(d.names(), std::vector<std::string>{"20261222-103005-reset"});
  EXPECT_EQ(d.mem.contents("B/BACKUP/20261222-103005-reset/QUILLRX.IDX"), pattern(3 * 256, 2));

  const auto data = d.data();
  for (FaultFileSystem::Op op : {FaultFileSystem::Op::kWrite, FaultFileSystem::Op::kSync}) {
    fault.arm(op, 1, ENOSPC);
    try {
      back_up_data_files(f, "post");
      ADD_FAILURE() << "no stop";
    } catch (const DeviceError& e) {
      EXPECT_EQ(e.code, error_code::kDiskFull);
    }
    EXPECT_EQ(d.names(), std::vector<std::string>{"20261222-103005-reset"});
    EXPECT_EQ(d.data(), data);
  }
}

// The manifest, byte for byte, and the sequence one above the highest found.
TEST(Backup, EachBackupHoldsAManifestNumberedAboveTheOthers) {
  Drive d;
  std::string first, second;
  ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &first), 0);
  d.clock.set("01-02-2027", "07:08:09");
  ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "reset", &second), 0);
  auto text = [&](const std::string& name) {
    const Bytes& b = d.mem.contents("B/BACKUP/" + name + "/BACKUP.INF");
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text(first), "quillary backup 1\nsequence 1\nkind post\ntaken 2026-12-22 10:30:05\n");
  EXPECT_EQ(text(second), "quillary backup 1\nsequence 2\nkind reset\ntaken 2027-01-02 07:08:09\n");
  std::vector<Backup> backups;
  ASSERT_EQ(list_backups(d.mem, d.dir, &backups), 0);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0].sequence, 1);
  EXPECT_EQ(backups[1].sequence, 2);
}

// The order of creation decides, not the stamps: after the clock was once ahead, the
// backups taken since still rank as the newest, and folders without a manifest (taken
// before there was one) rank below every numbered one, oldest stamp first.
TEST(Backup, PruningGoesByTheOrderOfCreationNotByTheClock) {
  Drive d;
  // Two old-style folders, stamped later than anything below.
  ASSERT_EQ(d.mem.make_directory("B/BACKUP"), 0);
  for (const char* old : {"20300101-000000-post", "20290101-000000-post"}) {
    d.mem.make_directory("B/BACKUP/" + std::string(old));
    d.mem.contents("B/BACKUP/" + std::string(old) + "/QUILLR.DAT") = pattern(84, 5);
  }
  std::vector<std::string> made;
  // Twelve taken while the clock was a year ahead, then one after it was set right.
  for (int i = 0; i < 12; ++i) {
    d.clock.set("12-22-2027", "10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00");
    std::string name;
    ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &name), 0);
    made.push_back(name);
  }
  EXPECT_EQ(d.names().front(), "20290101-000000-post");
  EXPECT_EQ(d.names()[1], "20300101-000000-post");
  d.clock.set("12-22-2026", "09:00:00");
  std::string now;
  ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &now), 0);
  ASSERT_EQ(prune_backups(d.mem, d.dir, now), 0);
  std::vector<std::string> expected(made.begin() + 1, made.end());
  expected.push_back(now);
  EXPECT_EQ(d.names(), expected);
  EXPECT_TRUE(d.mem.exists("B/BACKUP/" + now + "/QUILLR.DAT"));
}

// A removal stopped at any of its steps never leaves a half-removed backup listed; the
// next backup clears what it left.
TEST(Backup, APruneStoppedHalfWayListsNoHalfBackup) {
  using Op = FaultFileSystem::Op;
  for (Op op : {Op::kRemove, Op::kDirectory, Op::kSync}) {
    for (long n = 1; n < 12; ++n) {
      SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)) + " number " +
                   std::to_string(n));
      Drive d;
      std::vector<std::string> made;
      for (int i = 0; i < 13; ++i) {
        d.clock.set("12-22-2026",
                    "10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00");
        std::string name;
        ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &name), 0);
        made.push_back(name);
      }
      FaultFileSystem fault(d.mem);
      fault.arm(op, n, EIO);
      const int err = prune_backups(fault, d.dir, made.back());
      const std::vector<std::string> names = d.names();
      if (names.size() == 13) {
        // Stopped before the rename: the oldest is whole.
        EXPECT_NE(err, 0);
        for (const char* file : {"QUILLR.DAT", "QUILLRX.IDX", "QUILLNAM.DTA"}) {
          EXPECT_TRUE(d.mem.exists("B/BACKUP/" + made[0] + "/" + std::string(file)));
        }
        continue;
      }
      EXPECT_EQ(names, std::vector<std::string>(made.begin() + 1, made.end()));
      d.clock.set("12-23-2026", "08:00:00");
      std::string next;
      ASSERT_EQ(make_backup(d.mem, d.clock, d.dir, "post", &next), 0);
      std::vector<std::string> in_folder;
      ASSERT_EQ(d.mem.list_directory("B/BACKUP", &in_folder), 0);
      for (const std::string& name : in_folder) EXPECT_NE(name.rfind(".tmp-", 0), 0u) << name;
    }
  }
}

// --- The listing: what each backup was taken for, when, and what it holds -----------------

// What a manifest says decides the kind and the time; what it does not say well formed
// comes from the name. Lines of keys the listing does not know are passed over.
TEST(BackupListing, KindAndTimeFromTheManifestElseFromTheName) {
  const std::string name = "20261222-103005-post";
  const struct {
    const char* what;
    std::string manifest;  // "" for none
    std::string kind;
    std::string taken;
    long sequence;
  } cases[] = {
      {"no manifest", "", "post", "2026-12-22 10:30:05", 0},
      {"the manifest wins over the name",
       "quillary backup 1\nsequence 4\nkind reset\ntaken 2027-01-02 07:08:09\n", "reset",
       "2027-01-02 07:08:09", 4},
      {"other keys passed over",
       "quillary backup 1\nhistory 12 9f3a\nsequence 5\nnote x y\nkind restore\ntaken "
       "2027-01-02 07:08:09\n",
       "restore", "2027-01-02 07:08:09", 5},
      {"the first line of a key counts",
       "quillary backup 1\nkind restore\nkind reset\ntaken 2027-01-02 07:08:09\ntaken "
       "2028-01-02 07:08:09\n",
       "restore", "2027-01-02 07:08:09", 0},
      {"an unknown kind and a time out of shape",
       "quillary backup 1\nsequence 6\nkind other\ntaken 2027-1-2 7:08:09\n", "post",
       "2026-12-22 10:30:05", 6},
      {"another format's first line", "quillary backup 2\nsequence 4\nkind reset\n", "post",
       "2026-12-22 10:30:05", 0},
      {"a manifest too long to be one",
       "quillary backup 1\nkind reset\n" + std::string(5000, 'x') + "\n", "post",
       "2026-12-22 10:30:05", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drive d;
    ASSERT_EQ(d.mem.make_directory("B/BACKUP"), 0);
    ASSERT_EQ(d.mem.make_directory("B/BACKUP/" + name), 0);
    if (!c.manifest.empty()) {
      d.mem.contents("B/BACKUP/" + name + "/BACKUP.INF") =
          Bytes(c.manifest.begin(), c.manifest.end());
    }
    std::vector<Backup> backups;
    ASSERT_EQ(list_backups(d.mem, d.dir, &backups), 0);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].kind, c.kind);
    EXPECT_EQ(backups[0].taken, c.taken);
    EXPECT_EQ(backups[0].sequence, c.sequence);
  }
}

// A data directory (the test's current directory) with employees 001, 002 and 003, 002
// deleted again (its records stay in the master file), and three transactions, the
// second of them posted.
struct ListedDrive {
  ListedDrive() {
    State& s = rig.s;
    open_employees(s, s.store);
    testing::add_employee_records(s, "001", "JONES MARY");
    testing::add_employee_records(s, "002", "SMITH JOHN");
    testing::add_employee_records(s, "003", "LEE KIM");
    for (const char* k : {"002!", "0021", "0022", "0023", "0024"}) index_remove(s.index, k);
    close_master_files(s);
    testing::write_transactions(s, {testing::transaction("0011", testing::wages(100), "W1"),
                                    testing::transaction("0031", testing::wages(50), "W1", "X"),
                                    testing::transaction("0032", testing::wages(75), "W2")});
    s.pager.detach_drive();
  }
  std::string backup(const std::string& kind) {
    std::string name;
    EXPECT_EQ(make_backup(posix, clock, dir, kind, &name), 0);
    return name;
  }
  // The listing of backup name, as the tool prints it.
  std::string listing(const std::string& name, FileSystem* fs = nullptr) {
    std::vector<Backup> backups;
    EXPECT_EQ(list_backups(posix, dir, &backups), 0);
    for (const Backup& b : backups) {
      if (b.name == name) return backup_listing(fs != nullptr ? *fs : posix, dir, b);
    }
    return "no backup " + name;
  }
  std::string first_line(const std::string& name) {
    const std::string text = listing(name);
    return text.substr(0, text.find('\n'));
  }
  testing::TestRig rig;
  PosixFileSystem posix;
  FixedClock clock{"12-22-2026", "10:30:05"};
  DataDirectory dir;
};

TEST(BackupListing, SaysWhatEachBackupWasTakenForAndCountsWhatItHolds) {
  ListedDrive d;
  const std::string post = d.backup("post");
  d.clock.set("01-02-2027", "07:08:09");
  const std::string reset = d.backup("reset");
  // Employee 001 deleted too; one backup more.
  d.clock.set("01-03-2027", "23:59:00");
  open_employees(d.rig.s, d.rig.s.store);
  for (const char* k : {"001!", "0011", "0012", "0013", "0014"}) index_remove(d.rig.s.index, k);
  close_master_files(d.rig.s);
  d.rig.s.pager.detach_drive();
  const std::string kept = d.backup("restore");

  const std::string index_bytes = std::to_string(std::filesystem::file_size("QUILLRX.IDX"));
  EXPECT_EQ(d.listing(post),
            "20261222-103005-post  before posting, 2026-12-22 10:30:05, 2 employees, 2 open "
            "transactions\n"
            "  files: QUILLR.DAT 1344 bytes, QUILLRX.IDX " +
                index_bytes + " bytes, QUILLRTN.TRN 372 bytes\n");
  EXPECT_EQ(d.first_line(reset),
            "20270102-070809-reset  before the year-to-date reset, 2027-01-02 07:08:09, 2 "
            "employees, 2 open transactions");
  EXPECT_EQ(d.first_line(kept),
            "20270103-235900-restore  kept at a restore, 2027-01-03 23:59:00, 1 employee, 2 "
            "open transactions");
}

// A backup file that keeps a count from being made is named in its place, whatever it
// holds or is; never a failure, and a FIFO is never waited on.
TEST(BackupListing, ADamagedFileIsNamedInPlaceOfItsCount) {
  namespace fs = std::filesystem;
  auto cut = [](const char* file, uintmax_t size) {
    return [=](const std::string& folder) { fs::resize_file(folder + "/" + file, size); };
  };
  auto remove = [](const char* file) {
    return [=](const std::string& folder) { fs::remove(folder + "/" + file); };
  };
  auto overwrite = [](const char* file, long at, const std::string& bytes) {
    return [=](const std::string& folder) {
      std::string b = testing::read_file_bytes(folder + "/" + file);
      b.replace(static_cast<size_t>(at), bytes.size(), bytes);
      testing::write_file_bytes(folder + "/" + file, b);
    };
  };
  auto fifo = [](const char* file) {
    return [=](const std::string& folder) {
      fs::remove(folder + "/" + file);
      ASSERT_EQ(mkfifo((folder + "/" + file).c_str(), 0600), 0);
    };
  };
  auto folder_in_place = [](const char* file) {
    return [=](const std::string& folder) {
      fs::remove(folder + "/" + file);
      fs::create_directory(folder + "/" + file);
    };
  };
  auto link_to_live = [](const char* file) {
    return [=](const std::string& folder) {
      fs::remove(folder + "/" + file);
      fs::create_symlink(fs::absolute(file), folder + "/" + file);
    };
  };
  const std::string nan = std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8);
  const std::string sound_trans = "2 open transactions";
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::string counts;
  } cases[] = {
      {"index signature lost", overwrite("QUILLRX.IDX", 108, "XXXXXX"),
       "employees: damaged index, " + sound_trans},
      {"index missing", remove("QUILLRX.IDX"), "employees: index missing, " + sound_trans},
      {"index a folder", folder_in_place("QUILLRX.IDX"),
       "employees: damaged index, " + sound_trans},
      {"index a link", link_to_live("QUILLRX.IDX"), "employees: damaged index, " + sound_trans},
      {"index a FIFO", fifo("QUILLRX.IDX"), "employees: damaged index, " + sound_trans},
      {"index longer than an index can be", cut("QUILLRX.IDX", 32767u * 256 + 1),
       "employees: damaged index, " + sound_trans},
      {"master file cut short of the entries", cut("QUILLR.DAT", 6 * 84),
       "employees: damaged master file, " + sound_trans},
      {"master record key not a key", overwrite("QUILLR.DAT", 84, "a\x01?!"),
       "employees: damaged master file, " + sound_trans},
      {"master file missing", remove("QUILLR.DAT"),
       "employees: master file missing, " + sound_trans},
      {"master file and index missing (a new file set)",
       [&](const std::string& folder) {
         remove("QUILLR.DAT")(folder);
         remove("QUILLRX.IDX")(folder);
       },
       "0 employees, " + sound_trans},
      {"transaction file cut in a record", cut("QUILLRTN.TRN", 372 - 10),
       "2 employees, open transactions: damaged transaction file"},
      {"transaction amount not a number", overwrite("QUILLRTN.TRN", 93 + 4, nan),
       "2 employees, open transactions: damaged transaction file"},
      {"transaction file a FIFO", fifo("QUILLRTN.TRN"),
       "2 employees, open transactions: damaged transaction file"},
      {"transaction file missing (after a posting)", remove("QUILLRTN.TRN"),
       "2 employees, 0 open transactions"},
      {"transaction file cut to its first transaction", cut("QUILLRTN.TRN", 2 * 93),
       "2 employees, 1 open transaction"},
  };
  ListedDrive d;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = d.backup("post");
    c.damage("BACKUP/" + name);
    EXPECT_EQ(d.first_line(name), name + "  before posting, 2026-12-22 10:30:05, " + c.counts);
  }
}

TEST(BackupListing, AFileThatCannotBeReadIsNamedInPlaceOfItsCount) {
  using Op = FaultFileSystem::Op;
  ListedDrive d;
  const std::string name = d.backup("post");
  const struct {
    Op op;
    long nth;  // the index is read first, then the master file, then the transactions
    const char* counts;
  } cases[] = {
      {Op::kOpen, 1, "employees: unreadable index, 2 open transactions"},
      {Op::kRead, 2, "employees: unreadable master file, 2 open transactions"},
      {Op::kSize, 3, "2 employees, open transactions: unreadable transaction file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    FaultFileSystem fault(d.posix);
    fault.arm(c.op, c.nth, EIO);
    const std::string text = d.listing(name, &fault);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              name + "  before posting, 2026-12-22 10:30:05, " + c.counts);
  }
}

}  // namespace
}  // namespace quillary
