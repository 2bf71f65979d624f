// quillary-check on damaged data directories: what the check reports for a lost or
// damaged index and for damaged master and transaction files, and what --rebuild makes
// of them.
#include "data/index_rebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

#include "data/index_checker.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/payroll_files.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TestRig;
using testing::write_file_bytes;

// Relative names: the helpers pass "." as the directory, so the checks and the direct file edits
// meet in the current directory.
constexpr char kIndex[] = "QUILLRX.IDX";
constexpr char kMaster[] = "QUILLR.DAT";
constexpr char kTrans[] = "QUILLRTN.TRN";

// Copies the bytes as the host holds them, which is the files' order on a little-endian host.
std::string double_bytes(double v) {
  std::string b(8, '\0');
  std::memcpy(b.data(), &v, 8);
  return b;
}

// Employees 001 (records 2 to 6), 002 (7 to 11) and 003 (12 to 16); 002 deleted again
// when asked. The rig lets go of the data drive afterwards.
void make_file_set(TestRig& rig, bool delete_002 = false) {
  State& s = rig.s;
  open_master_files(s);
  testing::add_employee_records(s, "001", "JONES MARY");
  testing::add_employee_records(s, "002", "SMITH JOHN");
  testing::add_employee_records(s, "003", "LEE KIM");
  if (delete_002) {
    // Takes away the five index entries only. The records stay in the master file, so 002's name
    // record 7 is still there to be warned of and brought back.
    for (const char* k : {"002!", "0021", "0022", "0023", "0024"}) index_remove(s.index, k);
  }
  close_master_files(s);
  // check() and rebuild() take the part of a separate program and would refuse with status 2 while
  // the rig held the drive.
  s.pager.detach_drive();
}

// Status 0 can come with warnings in the text; 1 means damage was reported, and 2 that the run was
// refused.
struct Report {
  int status;
  std::string text;
};

Report check() {
  std::ostringstream out;
  const int status = check_data_directory(".", false, out);
  return {status, out.str()};
}

Report rebuild() {
  std::ostringstream out;
  const int status = run_index_rebuild(".", out);
  return {status, out.str()};
}

// Matches whole lines only. The newline put in front lets the first line of the text match too,
// and a last line without its newline does not count.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Expected when the index is at fault, and expected to be absent when only master records are.
const char kRebuildHint[] =
    "the index can be rebuilt from the master file: quillary-check "
    "--rebuild .";
// Each employee takes five records, a name and four quarters, which puts the names at 2, 7 and 12.
const char kAllUnreached[] =
    "warning: 3 name records that no index entry reaches (deleted employees, or lost "
    "entries): 001! (record 2) 002! (record 7) 003! (record 12)";

// The damage is done to the files in the current directory, so it has to run after make_file_set.
// The lines need not be the whole report.
struct DamageCase {
  const char* name;
  void (*damage)();
  std::vector<std::string> lines;  // expected in the check's report
};

// The wording depends on what is left: a bad signature over nodes stops the program, while an
// empty file could be taken for a new index if the master file held no records.
const DamageCase kIndexDamage[] = {
    {"signature damaged over nodes",
     [] {
       std::string idx = read_file_bytes(kIndex);
       // Flips one bit of the signature and leaves the nodes and the length as they were.
       idx[110] ^= 0x40;
       write_file_bytes(kIndex, idx);
     },
     {"record 1: no signature over a file with nodes (the program stops on it)", kAllUnreached,
      kRebuildHint}},
    {"empty index",
     [] { write_file_bytes(kIndex, ""); },
     {"record 1: no signature (the next opening makes a new, empty index unless the master "
      "file holds records)",
      "record 1: no nodes beside a master file with records", kAllUnreached, kRebuildHint}},
    {"missing index",
     [] { std::filesystem::remove(kIndex); },
     {"./QUILLRX.IDX: missing beside a master file with records", kAllUnreached, kRebuildHint}},
    {"header only",
     [] { write_file_bytes(kIndex, read_file_bytes(kIndex).substr(0, 256)); },
     {"record 1: no nodes beside a master file with records", kRebuildHint}},
};

TEST(IndexRebuild, LostOrDamagedIndexIsReportedAndRebuilt) {
  for (const DamageCase& c : kIndexDamage) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    make_file_set(rig);
    // Kept from before the damage, as the measure for the rebuilt index at the end.
    const std::string whole_index = read_file_bytes(kIndex);
    c.damage();
    // Noted before the rebuild, which creates the file in every case. Only an index that existed
    // can leave a .bak behind.
    const bool had_index = std::filesystem::exists(kIndex);
    const std::string damaged = read_file_bytes(kIndex);

    const Report before = check();
    EXPECT_EQ(before.status, 1);
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(before.text, line)) << line;
    // The check alone must change nothing, even when it finds damage.
    EXPECT_EQ(read_file_bytes(kIndex), damaged);

    const Report after = rebuild();
    EXPECT_EQ(after.status, 0) << after.text;
    // Three employees with five records each give 15 entries.
    EXPECT_TRUE(has_line(after.text, "rebuilt ./QUILLRX.IDX from ./QUILLR.DAT: 15 entries"))
        << after.text;
    EXPECT_TRUE(has_line(after.text, "consistent")) << after.text;
    EXPECT_EQ(std::filesystem::exists("QUILLRX.IDX.bak"), had_index);
    if (had_index) {
      EXPECT_EQ(read_file_bytes("QUILLRX.IDX.bak"), damaged);
      EXPECT_TRUE(has_line(after.text, "the old index is kept as ./QUILLRX.IDX.bak"));
    }
    EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX.tmp"));
    // The same entries as the whole index had (only the header's dates may differ).
    const std::string rebuilt_bytes = read_file_bytes(kIndex);
    BytesRecordReader rebuilt(rebuilt_bytes, kIndexRecordSize);
    BytesRecordReader whole(whole_index, kIndexRecordSize);
    IndexCheckOptions options;
    // Compares keys and record numbers in index order instead of file bytes, because the header
    // dates may differ.
    options.collect_entries = true;
    const auto entries = [&](BytesRecordReader& r) {
      std::vector<std::pair<std::string, int>> list;
      for (const IndexEntry& e : check_index(r, options).entries)
        list.push_back({e.key, e.pointer});
      return list;
    };
    EXPECT_EQ(entries(rebuilt), entries(whole));

    // The program takes the rebuilt index.
    open_master_files(rig.s);
    EXPECT_TRUE(index_find(rig.s.index, "0023"));
    // Employee 002 starts at record 7 with the name, so quarter 3 is 7 + 3 = 10.
    EXPECT_EQ(rig.s.index.entry_recno, 10);
    close_master_files(rig.s);
  }
}

// The master file does not show whether an entry was deleted or lost. The check therefore only
// warns and keeps status 0, and the rebuild lists the employee again and says so.
TEST(IndexRebuild, DeletedEmployeesAreWarnedOfAndComeBackListed) {
  TestRig rig;
  make_file_set(rig, true);
  const Report checked = check();
  EXPECT_EQ(checked.status, 0);
  EXPECT_TRUE(has_line(checked.text,
                       "warning: 1 name record that no index entry reaches (deleted employees, "
                       "or lost entries): 002! (record 7)"))
      << checked.text;

  const Report rebuilt = rebuild();
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.text;
  EXPECT_TRUE(has_line(rebuilt.text,
                       "1 employee back that no index entry reached (a deleted employee is back "
                       "too; delete again any that should stay deleted): 002 (record 7)"))
      << rebuilt.text;
}

TEST(IndexRebuild, LastRecordOfAKeyWinsAndMalformedKeysAreLeftOut) {
  // After 001's records, another set of 001 records (an employee deleted and added again)
  // and two records whose keys are not master keys.
  TestRig rig;
  make_file_set(rig);
  std::string master = read_file_bytes(kMaster);
  // Record r starts at (r - 1) x 84. The file ends with record 16, so this copy becomes records 17
  // to 21 and the two bad records 22 and 23.
  std::string again = master.substr(84, 5 * 84);  // records 2 to 6
  again.replace(84 + 4, 8, double_bytes(5));      // quarter 1 of the new set: 5.00
  // Offset 3 x 84 is record 4, quarter 2 of employee 001; only its key is changed below.
  std::string bad1 = master.substr(3 * 84, 84);
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // 1 would become part of the code.
  bad1.replace(0, 4,
               "00\x1f"
               "1");  // a code below 34
  std::string bad2 = master.substr(3 * 84, 84);
  bad2.replace(0, 4, "0015");  // quarter 5
  master += again + bad1 + bad2;
  write_file_bytes(kMaster, master);

  const Report rebuilt = rebuild();
  EXPECT_EQ(rebuilt.status, 1) << rebuilt.text;  // the check reports the malformed keys
  EXPECT_TRUE(has_line(rebuilt.text, "QUILLR.DAT record 22: key \"00\\x1F1\" is not a master key"))
      << rebuilt.text;
  EXPECT_TRUE(has_line(rebuilt.text, "QUILLR.DAT record 23: key \"0015\" is not a master key"));
  EXPECT_EQ(rebuilt.text.find(kRebuildHint), std::string::npos);  // the index is whole
  open_master_files(rig.s);
  EXPECT_TRUE(index_find(rig.s.index, "001!"));
  // The later set wins, with the name at 17 instead of 2 and quarter 1 at 18 instead of 3.
  // Employee 002, who has one set, keeps record 8 for quarter 1.
  EXPECT_EQ(rig.s.index.entry_recno, 17);
  EXPECT_TRUE(index_find(rig.s.index, "0011"));
  EXPECT_EQ(rig.s.index.entry_recno, 18);
  EXPECT_TRUE(index_find(rig.s.index, "0021"));
  EXPECT_EQ(rig.s.index.entry_recno, 8);
  close_master_files(rig.s);
}

TEST(IndexRebuild, RefusedWhileTheProgramHoldsTheDrive) {
  TestRig rig;
  make_file_set(rig);
  // An emptied index gives the rebuild something to do, so a missed refusal would show as a
  // changed file.
  write_file_bytes(kIndex, "");
  // make_file_set let go of the drive; the rig takes it again here to act as the running program.
  ASSERT_EQ(lock_data_drive(rig.s), 0);
  const Report refused = rebuild();
  EXPECT_EQ(refused.status, 2);
  // Compares the whole text, so nothing may be reported besides the refusal.
  EXPECT_EQ(refused.text,
            ".: the payroll files are in use by the program; rebuild the index after it has "
            "ended\n");
  EXPECT_EQ(read_file_bytes(kIndex), "");
  EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX.bak"));
}

// A hot journal means an interrupted change that the program undoes at its next start:
// the rebuild leaves everything to that.
TEST(IndexRebuild, RefusedWhileAnInterruptedChangeWaits) {
  TestRig rig;
  make_file_set(rig);
  write_file_bytes(kIndex, "");
  // A journal that names one file and carries no images is already enough to count as an
  // interrupted change.
  journal::Contents hot;
  hot.files.push_back({kMaster, 84});
  const std::vector<uint8_t> bytes = journal::encode(hot);
  write_file_bytes("QUILLR.JNL", std::string(bytes.begin(), bytes.end()));
  const Report refused = rebuild();
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.text,
            ".: a change to the payroll files was interrupted; start the program once to "
            "undo it, then rebuild\n");
  // Refused before the first step: the index is still empty and no copy of it was set aside.
  EXPECT_EQ(read_file_bytes(kIndex), "");
  EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX.bak"));
}

TEST(IndexRebuild, CheckReportsDamagedMasterAndTransactionFiles) {
  struct Case {
    const char* name;
    const char* file;
    std::string (*damage)(std::string bytes);
    const char* line;
  };
  // Offsets follow from the record number: 5 x 84 is record 6, key 0014, which turns into a014.
  // Sixteen whole records plus four bytes make a partial record 17. The two transactions are
  // records 2 and 3, so cutting 10 bytes leaves 83 of the last one's 93.
  const Case cases[] = {
      {"master amount NaN", kMaster,
       [](std::string b) {
         // Amounts start at byte 4 of a record and take 8 bytes each, so byte 12 is the second
         // amount of record 4.
         return b.replace(3 * 84 + 12, 8, double_bytes(std::numeric_limits<double>::quiet_NaN()));
       },
       "QUILLR.DAT record 4: amounts that are not numbers"},
      {"master key out of range", kMaster, [](std::string b) { return b.replace(5 * 84, 1, "a"); },
       "QUILLR.DAT record 6: key \"a014\" is not a master key"},
      {"master partial last record", kMaster, [](std::string b) { return b + "0041"; },
       "QUILLR.DAT: partial last record 17 (4 of 84 bytes)"},
      {"transaction partial last record", kTrans,
       [](std::string b) { return b.substr(0, b.size() - 10); },
       "QUILLRTN.TRN: partial last record 3 (83 of 93 bytes)"},
      {"transaction name key", kTrans, [](std::string b) { return b.replace(2 * 93, 4, "001!"); },
       "QUILLRTN.TRN record 3: key \"001!\" is not an employee number and quarter"},
      {"transaction amount -inf", kTrans,
       [](std::string b) {
         return b.replace(93 + 20, 8, double_bytes(-std::numeric_limits<double>::infinity()));
       },
       "QUILLRTN.TRN record 2: amounts that are not numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    make_file_set(rig);
    testing::write_transactions(rig.s, {testing::transaction("0011", testing::wages(1), "A"),
                                        testing::transaction("0032", testing::wages(2), "B")});
    // The drive has to be free for check(), which would otherwise answer 2.
    rig.s.pager.detach_drive();
    // Shows that the set is sound first, so the status 1 below comes from the damage alone.
    EXPECT_EQ(check().status, 0);
    write_file_bytes(c.file, c.damage(read_file_bytes(c.file)));
    const Report r = check();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.text, c.line)) << r.text;
  }
}

TEST(IndexRebuild, NameRecordEndingTwoBytesShortIsWhole) {
  // A name record appended last (an addition stopped by the capacity limit) is written
  // without its two reserved bytes.
  TestRig rig;
  make_file_set(rig);
  // Eleven whole records and 82 bytes of record 12, the name record of 003.
  write_file_bytes(kMaster, read_file_bytes(kMaster).substr(0, 11 * 84 + 82));
  std::vector<std::string> problems;
  const std::string bytes = read_file_bytes(kMaster);
  BytesRecordReader master(bytes, kMasterRecordLength);
  // Calls the master check by itself: the index still has entries for 003's quarters, which now
  // lie past the end, and a full check would report those.
  check_master_records(master, &problems);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace quillary
