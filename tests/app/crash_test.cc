// Crash safety of the storage layer: each operation of the program that changes the data
// files is cut at every write (a killed program), at every write and every sync (a
// power loss), and has every write fail once (a full disk, an I/O error). The next run
// of the program recovers at start-up; the data files must then be byte for byte as
// before the operation or as after it (for posting: after some whole groups), and the
// index must pass the checker and agree with the master file. The history must then be
// a whole chain with exactly the entries of the commits whose changes the files show.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/drive_start_up.h"
#include "app/fatal.h"
#include "app/state.h"
#include "data/history.h"
#include "data/index_checker.h"
#include "data/pager.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "reports/posting.h"
#include "screens/employee_screens.h"
#include "testing/capture_printer.h"
#include "testing/crash_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/headless.h"
#include "testing/payroll_rig.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::CrashFileSystem;
using testing::FileSnapshot;
using Mode = CrashFileSystem::Mode;
using testing::mode_name;

const std::vector<std::string> kDataFiles = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN"};
const char kLog[] = "QUILLR.WAL";

// One run of the program over the crash file system.
struct Program {
  Program(CrashFileSystem& fs, long group_bytes, bool checkpoint_every_commit = false)
      : s(con, printer, clock, fs) {
    s.employer.employer_name = "ACME TOOL CO";
    if (group_bytes > 0) s.posting_group_bytes = group_bytes;
    if (checkpoint_every_commit) s.pager.set_checkpoint_bytes(0);
  }
  // Start-up: the drive's lock and the recovery of an interrupted change (whose
  // message waits for a key).
  void start(bool may_recover) {
    if (may_recover) keys.key(" ");
    open_data_drive(s);
  }

  HeadlessBackend keys;
  Console con{keys};
  CapturePrinter printer;
  FixedClock clock;
  State s;
};

// ---------------------------------------------------------------------------------------
// Fixtures and operations

std::string number(int e) {
  return pad_employee_number(std::to_string(e));
}

void add_employees(State& s, int count) {
  open_employees(s, s.store);
  for (int e = 1; e <= count; ++e) testing::add_employee_records(s, number(e), "EMPLOYEE");
  close_master_files(s);
}

// Six employees: their 30 keys fill the root leaf.
void six_employees(State& s) {
  add_employees(s, 6);
}

// The new-employee screen adds employee e.
void add_on_screen(Program& p, const std::string& e) {
  for (const char* text : {"123456789", "NEW EMPLOYEE", "9 OAK AVE", "SPRINGFIELD IL", "Y"}) {
    p.keys.type(text);
    p.keys.key(keys::kEnter);
  }
  open_employees(p.s, p.s.store);
  ASSERT_TRUE(add_employee(p.s, p.s.store, e));
  close_master_files(p.s);
}

// Employee 007, whose keys split the full leaf.
void add_seventh(Program& p) {
  add_on_screen(p, "007");
}

// Nothing on the drive yet: the first addition creates the files and the journal.
void empty_drive(State&) {}

void add_first(Program& p) {
  add_on_screen(p, "001");
}

// Twelve employees: 60 keys over several leaves.
void twelve_employees(State& s) {
  add_employees(s, 12);
}

// Choice 5 deletes employee 003, whose leaf then merges with a neighbour.
void delete_employee(Program& p) {
  p.keys.type("3");
  p.keys.key(keys::kEnter);
  for (int i = 0; i < 4; ++i) p.keys.key(keys::kEnter);
  p.keys.type("D");
  p.keys.key(keys::kEnter);
  p.keys.type("Y");
  p.keys.key(keys::kEsc);
  change_employees(p.s, p.s.store);
}

// Three employees and six open transactions (one quarter record gets two).
void transactions(State& s) {
  add_employees(s, 3);
  using testing::transaction;
  using testing::wages;
  testing::write_transactions(
      s, {transaction("0011", wages(100), "A1"), transaction("0021", wages(200, 20), "A2"),
          transaction("0032", wages(300), "A3"), transaction("0011", wages(50.25), "A4"),
          transaction("0024", wages(75), "A5"), transaction("0033", wages(10), "A6")});
  commit_changes(s);
}

void post(Program& p) {
  p.keys.type("12-31-2026");
  p.keys.key(keys::kEnter);
  post_transactions(p.s.store, p.s.print, p.s);
}

struct Scenario {
  const char* name;
  void (*build)(State&);
  void (*operation)(Program&);
  // Posting: its group size in bytes (0 for the other operations).
  long group_bytes = 0;
  // The leaf count after the operation against the one before: +1 more, -1 fewer.
  int leaves = 0;
};

void PrintTo(const Scenario& sc, std::ostream* out) {
  *out << sc.name;
}

const Scenario kScenarios[] = {
    {"AddToEmptyDrive", empty_drive, add_first, 0, 0},
    {"AddSplitsLeaf", six_employees, add_seventh, 0, +1},
    {"DeleteMergesLeaves", twelve_employees, delete_employee, 0, -1},
    {"PostingGroupsOfOne", transactions, post, 1, 0},
    {"PostingGroupsOf400Bytes", transactions, post, 400, 0},
};

// ---------------------------------------------------------------------------------------
// Running and comparing

// The fixture on a fresh file system, durable as if it had long been on the disk.
void build(CrashFileSystem& fs, const Scenario& sc) {
  Program p(fs, sc.group_bytes);
  p.start(false);
  sc.build(p.s);
  fs.settle();
}

// Runs part of a program; a failure ends it through the fatal stop, as the main loop
// does. Returns true when it did.
template <typename Run>
bool stopped(Program& p, Run run) {
  try {
    run();
    return false;
  } catch (const DeviceError& e) {
    try {
      fatal_error_stop(p.s, e.code);
    } catch (const ProgramEnd&) {
    }
    return true;
  }
}

// One run of the operation, cut as given; a failure ends the run through the fatal
// stop. Returns true when it did. A run that checkpoints after every commit leaves each
// commit's files on the disk, for the outcomes.
bool run_operation(CrashFileSystem& fs, const Scenario& sc, std::optional<Mode> mode, long n,
                   bool checkpoint_every_commit = false) {
  Program p(fs, sc.group_bytes, checkpoint_every_commit);
  p.start(false);
  if (mode) fs.cut_at(*mode, n);
  return stopped(p, [&] {
    sc.operation(p);
    EXPECT_EQ(p.keys.keys_left(), 0u);
  });
}

// The next run posts again (with nothing left to post it says so and waits for a key).
void post_again(CrashFileSystem& fs, const Scenario& sc) {
  Program p(fs, sc.group_bytes);
  p.start(false);
  p.keys.type("12-31-2026");
  p.keys.key(keys::kEnter);
  p.keys.key(" ");
  try {
    post_transactions(p.s.store, p.s.print, p.s);
  } catch (const DeviceError& e) {
    ADD_FAILURE() << "posting again: " << e.where;
  }
}

// The first difference between two snapshots, or "".
std::string difference(const FileSnapshot& got, const FileSnapshot& want) {
  std::ostringstream out;
  for (const auto& [name, bytes] : want) {
    const std::string& other = got.at(name);
    if (other == bytes) continue;
    size_t at = 0;
    while (at < other.size() && at < bytes.size() && other[at] == bytes[at]) ++at;
    out << name << ": " << other.size() << " bytes, expected " << bytes.size()
        << ", first difference at byte " << at << "; ";
  }
  return out.str();
}

// The index checked on its own and against the master file.
IndexCheck check_files(CrashFileSystem& fs) {
  RecordFile index(fs, kIndexNodeSize);
  RecordFile master(fs, kMasterRecordLength);
  index.open("QUILLRX.IDX");
  master.open("QUILLR.DAT");
  RecordFileReader index_reader(index);
  RecordFileReader master_reader(master);
  IndexCheckOptions options;
  options.collect_entries = true;
  IndexCheck check = check_index(index_reader, options);
  check_against_master(check.entries, master_reader, &check.problems);
  return check;
}

std::string problems(const IndexCheck& check) {
  std::string out;
  for (const std::string& p : check.problems) out += p + "\n";
  return out;
}

// The entries of the history, which must be a whole chain.
uint64_t history_entries(CrashFileSystem& fs) {
  const HistoryCheck check = check_history_file(fs, kHistoryFileName);
  EXPECT_EQ(check.damage, HistoryDamage::kNone) << check.what;
  return check.entries;
}

// The outcomes the operation may leave: the files before, after each of its commits
// (only posting has more than one), and after the whole operation, each with the
// history's entries then.
struct Outcomes {
  FileSnapshot before;
  std::vector<FileSnapshot> commits;
  FileSnapshot after;
  uint64_t entries_before = 0;
  std::vector<uint64_t> commit_entries;
  uint64_t entries_after = 0;

  // The entries files of this outcome come with.
  uint64_t entries_of(const FileSnapshot& files) const {
    const int commit = commit_of(files);
    if (commit >= 0) return commit_entries[static_cast<size_t>(commit)];
    return files == before ? entries_before : entries_after;
  }

  // The commit whose state the files are in, or -1.
  int commit_of(const FileSnapshot& files) const {
    for (size_t k = 0; k < commits.size(); ++k) {
      if (files == commits[k]) return static_cast<int>(k);
    }
    return -1;
  }
  bool allowed(const FileSnapshot& files) const {
    return files == before || files == after || commit_of(files) >= 0;
  }
  std::string describe(const FileSnapshot& files) const {
    return "neither before nor after; against before: " + difference(files, before) +
           " against after: " + difference(files, after);
  }
};

// A fresh file system with the fixture, the operation cut at n, and the restart.
// Returns true when the cut was reached.
bool crashed(CrashFileSystem& fs, const Scenario& sc, Mode mode, long n) {
  build(fs, sc);
  run_operation(fs, sc, mode, n);
  const bool reached = fs.cut_reached();
  fs.restart();
  return reached;
}

// The start-up of the next run (its recovery), cut as given; a failure ends the run
// through the fatal stop. Returns true when it did.
bool start_up(CrashFileSystem& fs, const Scenario& sc, std::optional<Mode> mode = std::nullopt,
              long n = 0) {
  Program p(fs, sc.group_bytes);
  if (mode) fs.cut_at(*mode, n);
  return stopped(p, [&] { p.start(true); });
}

// Whether the log holds work for the recovery: commits to apply, or one cut short.
bool log_holds_work(CrashFileSystem& fs) {
  std::string bytes;
  if (fs.read_file(kLog, &bytes) != 0) return false;
  const std::optional<wal::Contents> log = wal::decode(bytes);
  return log && (!log->commits.empty() || log->torn);
}

class CrashTest : public ::testing::TestWithParam<std::tuple<Scenario, Mode>> {
 protected:
  void SetUp() override {
    CrashFileSystem fs;
    build(fs, sc);
    o.before = fs.snapshot(kDataFiles);
    o.entries_before = history_entries(fs);
    if (!o.before.at("QUILLRX.IDX").empty()) leaves_before = check_files(fs).leaves;
    // Checkpointed after every commit, the log's reset follows each commit's files on
    // the disk (the first reset, of a new log, follows none).
    fs.set_write_observer([&](const std::string& path, off_t offset, const uint8_t*, size_t n) {
      if (path != kLog || offset != 0 || n != static_cast<size_t>(wal::kHeaderSize)) return;
      const FileSnapshot files = fs.snapshot(kDataFiles);
      if (files == (o.commits.empty() ? o.before : o.commits.back())) return;
      o.commits.push_back(files);
      o.commit_entries.push_back(history_entries(fs));
    });
    ASSERT_FALSE(run_operation(fs, sc, std::nullopt, 0, true));
    fs.set_write_observer(nullptr);
    o.after = fs.snapshot(kDataFiles);
    o.entries_after = history_entries(fs);
    ASSERT_GT(o.entries_after, o.entries_before);
    ASSERT_FALSE(o.before == o.after);

    const IndexCheck check = check_files(fs);
    ASSERT_TRUE(check.ok()) << problems(check);
    if (sc.leaves > 0) {
      ASSERT_GT(check.leaves, leaves_before);
    } else if (sc.leaves < 0) {
      ASSERT_LT(check.leaves, leaves_before);
    }
    if (sc.group_bytes > 0) {
      // Otherwise the cuts between groups would prove nothing.
      ASSERT_GE(o.commits.size(), 2u);
    } else {
      ASSERT_EQ(o.commits.size(), 1u);
    }
  }

  // The index of files that are not empty passes the checker.
  void expect_consistent(CrashFileSystem& fs, const FileSnapshot& files) {
    if (files.at("QUILLRX.IDX").empty()) return;
    const IndexCheck check = check_files(fs);
    EXPECT_TRUE(check.ok()) << problems(check);
  }

  const Scenario& sc = std::get<0>(GetParam());
  const Mode mode = std::get<1>(GetParam());
  Outcomes o;
  int leaves_before = 0;
};

TEST_P(CrashTest, EveryCutLeavesBeforeOrAfter) {
  // Which outcomes the cuts reached: before, after an earlier commit of several.
  bool saw_before = false;
  bool saw_partial = false;
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(::testing::Message() << mode_name(mode) << " at operation " << n);
    CrashFileSystem fs;
    const bool reached = crashed(fs, sc, mode, n);
    EXPECT_FALSE(start_up(fs, sc)) << "recovery failed";
    const FileSnapshot files = fs.snapshot(kDataFiles);
    const int commit = o.commit_of(files);
    if (!reached) {
      // The operation ran to its end (a power loss only after it): all of it stays, but
      // for the deletion of the posted transaction file, which need not outlive a power
      // loss.
      EXPECT_TRUE(files == o.after || commit == static_cast<int>(o.commits.size()) - 1)
          << difference(files, o.after);
      break;
    }
    saw_before |= files == o.before;
    saw_partial |= commit >= 0 && commit + 1 < static_cast<int>(o.commits.size());
    EXPECT_TRUE(o.allowed(files)) << o.describe(files);
    expect_consistent(fs, files);
    EXPECT_EQ(history_entries(fs), o.entries_of(files));

    if (sc.group_bytes > 0) {
      // Posting again posts exactly what the cut left open.
      post_again(fs, sc);
      const FileSnapshot again = fs.snapshot(kDataFiles);
      EXPECT_TRUE(again.at("QUILLR.DAT") == o.after.at("QUILLR.DAT"))
          << "posting again: " << difference(again, o.after);
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(n, 1);
  EXPECT_TRUE(saw_before);
  if (o.commits.size() > 1 && (mode == Mode::kKill || mode == Mode::kPowerLoss)) {
    EXPECT_TRUE(saw_partial);
  }
}

// A recovery is itself cut at every step: the start after it recovers again, to the
// same files as an uninterrupted recovery.
TEST_P(CrashTest, CutRecoveryRecoversAgain) {
  long hot = 0;
  for (long n = 1;; ++n) {
    FileSnapshot recovered;
    {
      CrashFileSystem fs;
      if (!crashed(fs, sc, mode, n)) break;
      if (!log_holds_work(fs)) continue;
      ASSERT_FALSE(start_up(fs, sc));
      recovered = fs.snapshot(kDataFiles);
    }
    ++hot;
    for (long m = 1;; ++m) {
      SCOPED_TRACE(::testing::Message() << mode_name(mode) << " at operation " << n
                                        << ", then at operation " << m << " of the recovery");
      CrashFileSystem fs;
      crashed(fs, sc, mode, n);
      start_up(fs, sc, mode, m);
      const bool reached = fs.cut_reached();
      fs.restart();
      EXPECT_FALSE(start_up(fs, sc)) << "recovery failed";
      const FileSnapshot files = fs.snapshot(kDataFiles);
      EXPECT_TRUE(files == recovered) << difference(files, recovered);
      EXPECT_TRUE(o.allowed(files)) << o.describe(files);
      expect_consistent(fs, files);
      if (!reached || HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(hot, 0) << "no cut left work in the log to recover";
}

// The durability model the cuts rely on.
std::string text(CrashFileSystem& fs, const std::string& path) {
  return fs.snapshot({path}).at(path);
}

void put(CrashFileSystem& fs, int fd, const std::string& bytes, off_t at = 0) {
  ASSERT_EQ(fs.pwrite(fd, bytes.data(), bytes.size(), at), 0);
}

TEST(CrashFileSystemModel, PowerLossKeepsOnlyWhatWasSynced) {
  CrashFileSystem fs;
  int synced = -1, unsynced = -1, unnamed = -1, gone = -1;
  ASSERT_EQ(fs.open_rw("SYNCED", &synced), 0);
  ASSERT_EQ(fs.open_rw("UNSYNCED", &unsynced), 0);
  ASSERT_EQ(fs.open_rw("GONE", &gone), 0);
  put(fs, synced, "old");
  put(fs, unsynced, "old");
  put(fs, gone, "old");
  fs.settle();
  ASSERT_EQ(fs.open_rw("UNNAMED", &unnamed), 0);  // its name never made durable
  put(fs, unnamed, "new");
  ASSERT_EQ(fs.sync(unnamed), 0);
  put(fs, synced, "new");
  ASSERT_EQ(fs.sync(synced), 0);
  put(fs, unsynced, "new");
  ASSERT_EQ(fs.remove_file("GONE"), 0);  // nor its removal

  fs.cut_at(CrashFileSystem::Mode::kPowerLoss, 1);
  EXPECT_EQ(fs.sync(unsynced), EIO);
  EXPECT_TRUE(fs.cut_reached());
  int fd = -1;
  EXPECT_EQ(fs.open_rw("OTHER", &fd), EIO) << "everything after the cut fails";
  fs.restart();
  EXPECT_EQ(text(fs, "SYNCED"), "new");
  EXPECT_EQ(text(fs, "UNSYNCED"), "old");
  EXPECT_EQ(text(fs, "GONE"), "old");
  EXPECT_FALSE(fs.has_file("UNNAMED"));
  char byte = 0;
  size_t got = 0;
  EXPECT_EQ(fs.pread(synced, &byte, 1, 0, &got), EBADF) << "open files end with the run";
}

TEST(CrashFileSystemModel, KillKeepsTheCurrentContents) {
  CrashFileSystem fs;
  int fd = -1;
  ASSERT_EQ(fs.open_rw("F", &fd), 0);
  fs.cut_at(CrashFileSystem::Mode::kKill, 2);
  put(fs, fd, "abc");
  EXPECT_EQ(fs.sync(fd), 0) << "a kill does not count syncs";
  EXPECT_EQ(fs.truncate(fd, 1), EIO);
  EXPECT_EQ(fs.pwrite(fd, "x", 1, 0), EIO);
  fs.restart();
  EXPECT_EQ(text(fs, "F"), "abc");
}

TEST(CrashFileSystemModel, ErrorModesFailOneWrite) {
  for (auto [mode, err] : {std::pair{CrashFileSystem::Mode::kFull, ENOSPC},
                           std::pair{CrashFileSystem::Mode::kIo, EIO}}) {
    CrashFileSystem fs;
    int fd = -1;
    ASSERT_EQ(fs.open_rw("F", &fd), 0);
    fs.cut_at(mode, 2);
    put(fs, fd, "a");
    EXPECT_EQ(fs.pwrite(fd, "b", 1, 1), err);
    put(fs, fd, "c", 1);
    EXPECT_EQ(text(fs, "F"), "ac");
  }
}

TEST(CrashFileSystemModel, LocksExcludeUntilClosedOrRestarted) {
  CrashFileSystem fs;
  int first = -1, second = -1;
  ASSERT_EQ(fs.lock("L", true, &first), 0);
  EXPECT_EQ(fs.lock("L", false, &second), EWOULDBLOCK);
  ASSERT_EQ(fs.close(first), 0);
  ASSERT_EQ(fs.lock("L", false, &first), 0);
  EXPECT_EQ(fs.lock("L", false, &second), 0);
  EXPECT_EQ(fs.lock("L", true, &second), EWOULDBLOCK);
  fs.restart();
  EXPECT_EQ(fs.lock("L", true, &second), 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, CrashTest,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::Values(Mode::kKill, Mode::kPowerLoss,
                                                              Mode::kFull, Mode::kIo)),
                         [](const ::testing::TestParamInfo<CrashTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  mode_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace quillary
