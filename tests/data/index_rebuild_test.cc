// quillary-check on damaged data directories: what the check reports for a lost or
// damaged index and for damaged master and transaction files, and what --rebuild makes
// of them.
#include "data/index_rebuild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>

#include "data/history.h"
#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/payroll_files.h"
#include "data/record_file.h"
#include "testing/fault_file_system.h"
#include "testing/fixed_clock.h"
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
  open_employees(s, s.store);
  testing::add_employee_records(s, "001", "JONES MARY");
  testing::add_employee_records(s, "002", "SMITH JOHN");
  testing::add_employee_records(s, "003", "LEE KIM");
  if (delete_002) {
    for (const char* k : {"002!", "0021", "0022", "0023", "0024"}) index_remove(s.index, k);
  }
  close_master_files(s);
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

Report rebuild(FileSystem& fs) {
  std::ostringstream out;
  const int status = run_index_rebuild(fs, ".", out);
  return {status, out.str()};
}

// The last entry of the history in the current directory.
HistoryEntry last_history_entry() {
  PosixFileSystem fs;
  HistoryReader reader(fs, kHistoryFileName);
  HistoryEntry e;
  if (reader.open() != 0) return e;
  while (reader.next(&e)) {
  }
  EXPECT_EQ(reader.damage(), HistoryDamage::kNone) << reader.what();
  return e;
}

// The (key, record number) pairs of an index file's bytes, walked in key order.
std::vector<std::pair<std::string, int>> index_entries(const std::string& bytes) {
  BytesRecordReader reader(bytes, kIndexRecordSize);
  IndexCheckOptions options;
  options.collect_entries = true;
  std::vector<std::pair<std::string, int>> list;
  for (const IndexEntry& e : check_index(reader, options).entries) {
    list.push_back({e.key, e.pointer});
  }
  return list;
}

// Every name in the current directory with what it holds: a regular file's bytes, or
// what kind of thing is there.
std::map<std::string, std::string> directory_state() {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      state[name] = "(link)";
    } else if (entry.is_regular_file()) {
      state[name] = read_file_bytes(name);
    } else if (entry.is_directory()) {
      state[name] = "(directory)";
    } else {
      state[name] = "(other)";
    }
  }
  return state;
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
    const std::string whole_index = read_file_bytes(kIndex);
    c.damage();
    const bool had_index = std::filesystem::exists(kIndex);
    const std::string damaged = read_file_bytes(kIndex);

    const Report before = check();
    EXPECT_EQ(before.status, 1);
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(before.text, line)) << line;
    EXPECT_EQ(read_file_bytes(kIndex), damaged);

    const Report after = rebuild();
    EXPECT_EQ(after.status, 0) << after.text;
    EXPECT_TRUE(has_line(after.text, "rebuilt ./QUILLRX.IDX from ./QUILLR.DAT: 15 entries"))
        << after.text;
    EXPECT_TRUE(has_line(after.text, "consistent")) << after.text;
    EXPECT_EQ(std::filesystem::exists("QUILLRX.IDX.bak"), had_index);
    if (had_index) {
      EXPECT_EQ(read_file_bytes("QUILLRX.IDX.bak"), damaged);
      EXPECT_TRUE(has_line(after.text, "the old index is kept as ./QUILLRX.IDX.bak"));
    }
    EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX.tmp"));
    // The rebuild is one commit of the pager, with its history entry (no record of the
    // master file changed).
    const HistoryEntry last = last_history_entry();
    EXPECT_EQ(last.kind, static_cast<int>(HistoryKind::kIndexRebuild));
    EXPECT_TRUE(last.changes.empty());
    // The same entries as the whole index had (only the header's dates may differ).
    EXPECT_EQ(index_entries(read_file_bytes(kIndex)), index_entries(whole_index));

    // The program takes the rebuilt index.
    open_employees(rig.s, rig.s.store);
    EXPECT_TRUE(index_find(rig.s.index, "0023"));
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
  std::string again = master.substr(84, 5 * 84);  // records 2 to 6
  again.replace(84 + 4, 8, double_bytes(5));      // quarter 1 of the new set: 5.00
  std::string bad1 = master.substr(3 * 84, 84);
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
  open_employees(rig.s, rig.s.store);
  EXPECT_TRUE(index_find(rig.s.index, "001!"));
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

// An interrupted change waiting in a journal (or the log) goes into the files first, as
// the program's start would do it, and the index is then made from the master file as
// that leaves it: here the journal cuts the master file back to its first record.
TEST(IndexRebuild, AnInterruptedChangeIsRecoveredFirst) {
  TestRig rig;
  make_file_set(rig);
  write_file_bytes(kIndex, "");
  journal::Contents hot;
  hot.files.push_back({kMaster, 84});
  const std::vector<uint8_t> bytes = journal::encode(hot);
  write_file_bytes("QUILLR.JNL", std::string(bytes.begin(), bytes.end()));
  const std::string first_record = read_file_bytes(kMaster).substr(0, 84);
  const Report report = rebuild();
  EXPECT_EQ(report.text.rfind(".: a change to the payroll files was interrupted; it has been "
                              "undone\nrebuilt ./QUILLRX.IDX from ./QUILLR.DAT: 0 entries\n",
                              0),
            0u)
      << report.text;
  EXPECT_EQ(read_file_bytes(kMaster), first_record);
  EXPECT_FALSE(std::filesystem::exists("QUILLR.JNL"));
  EXPECT_TRUE(testing::data_files_consistent());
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

// Employee e's three-character number, as the employee screens take them.
std::string employee_number(int e) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {digits[e / 36 / 36 % 36], digits[e / 36 % 36], digits[e % 36]};
}

// A master file at full capacity is far longer than one-line reads go: the rebuild reads
// it whole and makes an index of the same entries as the one the program built by
// adding the employees one by one, in no order, each its own change.
TEST(IndexRebuild, FullMasterFileIsRebuiltWhole) {
  constexpr int kEmployees = 6399;  // 1 + 5 x 6399 = 31996 records; one more does not fit
  TestRig rig;
  State& s = rig.s;
  s.pager.set_durability(Pager::Durability::kNone);
  std::vector<int> order(kEmployees);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(1));
  open_employees(s, s.store);
  for (int e : order) {
    ASSERT_TRUE(master_file_has_room(s, 5));
    const std::string number = employee_number(e);
    testing::add_employee_records(s, number, "EMPLOYEE " + number);
    commit_changes(s);
  }
  EXPECT_FALSE(master_file_has_room(s, 5));
  close_master_files(s);
  s.pager.detach_drive();
  ASSERT_EQ(std::filesystem::file_size(kMaster), 31996u * 84);

  const std::string program_index = read_file_bytes(kIndex);
  const auto program_entries = index_entries(program_index);
  ASSERT_EQ(program_entries.size(), 31995u);
  const Report before = check();
  EXPECT_EQ(before.status, 0) << before.text;

  const Report after = rebuild();
  EXPECT_EQ(after.status, 0) << after.text;
  EXPECT_TRUE(has_line(after.text, "rebuilt ./QUILLRX.IDX from ./QUILLR.DAT: 31995 entries"))
      << after.text;
  EXPECT_TRUE(has_line(after.text, "consistent")) << after.text;
  const std::string rebuilt_index = read_file_bytes(kIndex);
  EXPECT_NE(rebuilt_index, program_index);  // keys in key order fill the nodes otherwise
  EXPECT_EQ(index_entries(rebuilt_index), program_entries);
  EXPECT_EQ(read_file_bytes("QUILLRX.IDX.bak"), program_index);
  const Report checked = check();
  EXPECT_EQ(checked.status, 0) << checked.text;
}

// The longest legal master file, 32000 records, is read to its last record: here the
// records of employee 003 again and again, the last of each key winning.
TEST(IndexRebuild, MasterFileOfTheLargestLegalSizeIsReadToTheEnd) {
  TestRig rig;
  make_file_set(rig);
  std::string master = read_file_bytes(kMaster);
  const std::string set_003 = master.substr(11 * 84, 5 * 84);  // records 12 to 16
  for (int i = 0; i < 6396; ++i) master += set_003;            // records 17 to 31996
  master += set_003.substr(0, 4 * 84);                         // 003! and 0031 to 0033
  ASSERT_EQ(master.size(), 32000u * 84);
  write_file_bytes(kMaster, master);

  const Report rebuilt = rebuild();
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.text;
  EXPECT_TRUE(has_line(rebuilt.text, "rebuilt ./QUILLRX.IDX from ./QUILLR.DAT: 15 entries"))
      << rebuilt.text;
  const auto entries = index_entries(read_file_bytes(kIndex));
  const std::vector<std::pair<std::string, int>> of_003(entries.end() - 5, entries.end());
  const std::vector<std::pair<std::string, int>> due{
      {"003!", 31997}, {"0031", 31998}, {"0032", 31999}, {"0033", 32000}, {"0034", 31996}};
  EXPECT_EQ(of_003, due);
}

// The engine's index of a full master file, in the insertion order that leaves the most
// nodes (falling keys: every split leaves a half-full leaf behind), stays well within the
// longest index the rebuild reads.
TEST(IndexRebuild, IndexOfAFullMasterFileFitsTheLongestIndexReadWithRoom) {
  testing::TempDir dir;
  std::vector<std::string> keys;
  for (int e = 0; e < 6400; ++e) {
    for (const char* q : {"!", "1", "2", "3", "4"}) keys.push_back(employee_number(e) + q);
  }
  std::sort(keys.rbegin(), keys.rend());
  PosixFileSystem fs;
  {
    Pager pager(fs);
    pager.set_durability(Pager::Durability::kNone);
    RecordFile file(pager, kIndexRecordSize);
    file.open(kIndex);
    FixedClock clock;
    KeyedIndex index(file, clock);
    int recno = 2;
    for (const std::string& k : keys) index_insert(index, k, recno++);
    index_close(index);
    file.close();
    pager.commit();
  }
  EXPECT_EQ(index_entries(read_file_bytes(kIndex)).size(), 32000u);
  EXPECT_LE(3 * static_cast<off_t>(std::filesystem::file_size(kIndex)), kLongestIndexFile);
}

// Tells a file's size as some bytes more than it holds: a file that ends before its
// size, as one cut while it is read does.
class LongerSizeFileSystem : public FaultFileSystem {
 public:
  LongerSizeFileSystem(FileSystem& base, std::string path, off_t extra)
      : FaultFileSystem(base), path_(std::move(path)), extra_(extra) {}
  int open_read(const std::string& path, int* fd) override {
    const int err = FaultFileSystem::open_read(path, fd);
    if (err == 0 && path == path_) fd_ = *fd;
    return err;
  }
  int close(int fd) override {
    if (fd == fd_) fd_ = -1;
    return FaultFileSystem::close(fd);
  }
  int file_size(int fd, off_t* size) override {
    const int err = FaultFileSystem::file_size(fd, size);
    if (err == 0 && fd == fd_) *size += extra_;
    return err;
  }

 private:
  std::string path_;
  off_t extra_;
  int fd_ = -1;
};

void grow_to(const char* path, size_t size) {
  std::string bytes = read_file_bytes(path);
  bytes.resize(size, ' ');
  write_file_bytes(path, bytes);
}

void fifo_for(const char* path) {
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path, 0600), 0);
}

struct RefusalCase {
  const char* name;
  void (*prepare)();
  FaultFileSystem::Op op;  // the call that fails, with fail_errno
  int fail_errno;          // 0: none
  long nth;
  off_t master_extra;  // bytes the master file's size is told longer by
  const char* line;
};

void no_change() {}

// The master file is read whole, then the old index: each read is the first, and then
// the second, read of a file's bytes (no log is there to be looked at first).
const RefusalCase kRefusals[] = {
    {"master file longer than legal", [] { grow_to(kMaster, 32001 * 84); },
     FaultFileSystem::Op::kRead, 0, 0, 0,
     "./QUILLR.DAT: 2688084 bytes, longer than a master file can be (32000 records of 84 "
     "bytes); the index was not rebuilt"},
    {"master file missing", [] { std::filesystem::remove(kMaster); }, FaultFileSystem::Op::kRead, 0,
     0, 0, "./QUILLR.DAT: No such file or directory; the index was not rebuilt"},
    {"FIFO for the master file", [] { fifo_for(kMaster); }, FaultFileSystem::Op::kRead, 0, 0, 0,
     "./QUILLR.DAT: not a regular file; the index was not rebuilt"},
    {"directory for the master file",
     [] {
       std::filesystem::remove(kMaster);
       std::filesystem::create_directory(kMaster);
     },
     FaultFileSystem::Op::kRead, 0, 0, 0,
     "./QUILLR.DAT: Is a directory; the index was not rebuilt"},
    {"master file read fails", no_change, FaultFileSystem::Op::kRead, EIO, 1, 0,
     "./QUILLR.DAT: Input/output error; the index was not rebuilt"},
    {"master file size fails", no_change, FaultFileSystem::Op::kSize, EIO, 1, 0,
     "./QUILLR.DAT: Input/output error; the index was not rebuilt"},
    {"master file ends before its size", no_change, FaultFileSystem::Op::kRead, 0, 0, 84,
     "./QUILLR.DAT: read 1344 of its 1428 bytes (the file ended early); the index was not "
     "rebuilt"},
    {"old index longer than legal", [] { grow_to(kIndex, 8193 * 256); }, FaultFileSystem::Op::kRead,
     0, 0, 0,
     "./QUILLRX.IDX: 2097408 bytes, longer than an index can be (8192 records of 256 bytes); "
     "the index was not rebuilt"},
    {"FIFO for the old index", [] { fifo_for(kIndex); }, FaultFileSystem::Op::kRead, 0, 0, 0,
     "./QUILLRX.IDX: not a regular file; the index was not rebuilt"},
    {"old index read fails", no_change, FaultFileSystem::Op::kRead, EIO, 2, 0,
     "./QUILLRX.IDX: Input/output error; the index was not rebuilt"},
};

TEST(IndexRebuild, RefusedBeforeAnythingIsWrittenWhenAFileCannotBeReadWhole) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    make_file_set(rig);
    std::filesystem::remove("QUILLR.WAL");  // a log just reset is as good as none
    c.prepare();
    const auto before = directory_state();
    LongerSizeFileSystem fs(rig.posix, "./QUILLR.DAT", c.master_extra);
    if (c.fail_errno != 0) fs.arm(c.op, c.nth, c.fail_errno);
    const Report refused = rebuild(fs);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.text, std::string(c.line) + "\n");
    EXPECT_EQ(directory_state(), before);
  }
}

// Damages the temporary index once it is written, before it is read back: what a disk
// that lost or changed a write would give.
class DamagingFileSystem : public FaultFileSystem {
 public:
  DamagingFileSystem(FileSystem& base, void (*damage)(std::string&))
      : FaultFileSystem(base), damage_(damage) {}
  int open_read(const std::string& path, int* fd) override {
    if (damage_ != nullptr && path == "./QUILLRX.IDX.tmp") {
      std::string bytes = read_file_bytes(path);
      damage_(bytes);
      write_file_bytes(path, bytes);
      damage_ = nullptr;
    }
    return FaultFileSystem::open_read(path, fd);
  }

 private:
  void (*damage_)(std::string&);
};

// The new index of the three employees is one root leaf, record 2, of 15 keys: key 1
// ("001!") at positions 20 to 23, its record number at 24 and 25.
TEST(IndexRebuild, NewIndexThatDiffersFromTheMasterFileNeverReplacesTheOld) {
  struct Case {
    const char* name;
    void (*damage)(std::string&);
    const char* line;
  };
  const Case cases[] = {
      {"an entry's record number changed",
       [](std::string& b) {
         b[256 + 23] = 7;
         b[256 + 24] = 0;
       },
       "./QUILLRX.IDX.tmp: the index written differs from the 15 entries of the master file at "
       "entry 1: \"001!\" record 7 where \"001!\" record 2 is due; the index was not rebuilt"},
      {"the leaf lost", [](std::string& b) { b.resize(256); },
       "./QUILLRX.IDX.tmp: the index written differs from the 15 entries of the master file at "
       "entry 1: none where \"001!\" record 2 is due; the index was not rebuilt"},
      {"the signature lost", [](std::string& b) { b[110] ^= 0x40; },
       "./QUILLRX.IDX.tmp: the index written is damaged, record 1: no signature over a file "
       "with nodes (the program stops on it); the index was not rebuilt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    make_file_set(rig);
    const std::string old_index = read_file_bytes(kIndex);
    DamagingFileSystem fs(rig.posix, c.damage);
    const Report refused = rebuild(fs);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.text, std::string(c.line) + "\n");
    EXPECT_EQ(read_file_bytes(kIndex), old_index);
    EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX.tmp"));
    EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX.bak"));
  }
}

// A failure while the new index is made, or while its commit puts it in place, leaves
// the old one in place and no temporary file behind.
TEST(IndexRebuild, FailureWhileTheNewIndexIsMadeLeavesTheOldInPlace) {
  struct Case {
    const char* name;
    FaultFileSystem::Op op;
    int err;
    bool backup_written;
    const char* line;
    int n = 1;  // the failing call of its kind
  };
  const Case cases[] = {
      {"first write of the new index", FaultFileSystem::Op::kWrite, ENOSPC, false,
       "./QUILLRX.IDX.tmp: write record 1: No space left on device; the index was not rebuilt"},
      {"sync of the new index", FaultFileSystem::Op::kSync, EIO, false,
       "./QUILLRX.IDX.tmp: Input/output error; the index was not rebuilt"},
      {"copy of the old index", FaultFileSystem::Op::kReplace, ENOSPC, false,
       "./QUILLRX.IDX.bak: No space left on device; the index was not rebuilt"},
      {"the commit that puts it in place", FaultFileSystem::Op::kSync, EIO, true,
       "./QUILLR.WAL: sync: Input/output error; the index was not rebuilt", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    make_file_set(rig);
    const std::string old_index = read_file_bytes(kIndex);
    rig.fs.arm(c.op, c.n, c.err);
    const Report refused = rebuild(rig.fs);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.text, std::string(c.line) + "\n");
    EXPECT_EQ(read_file_bytes(kIndex), old_index);
    EXPECT_FALSE(std::filesystem::exists("QUILLRX.IDX.tmp"));
    EXPECT_EQ(std::filesystem::exists("QUILLRX.IDX.bak"), c.backup_written);
  }
}

}  // namespace
}  // namespace quillary
