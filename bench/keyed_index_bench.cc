// The keyed index at 32000 keys (a full master file: 6400 employees, five keys each) in
// real files on the disk, against SQLite 3 doing the same work on a WITHOUT ROWID table
// keyed by the 4-byte key, one statement per operation, in two modes:
//
//   without durability (Fast_*):  the engine through the pager with Durability::kNone
//     (no journal, no fsync), one commit after every operation, which writes the
//     records it changed; SQLite with journal_mode=OFF, synchronous=OFF.
//   durable (Durable_*):  the engine through the pager with Durability::kDurable, one
//     commit (journal, fsyncs) per operation; SQLite in its default rollback-journal
//     mode (journal_mode=DELETE) with synchronous=FULL, autocommit.
//
// Uncached_* rows are the engine on a direct RecordFile (every record read and written
// at once, no pager), as the index ran before the pager.
//
// Insert, find and delete phases without durability run over all 32000 keys: inserts
// (employees in random order, name key then quarters) into an empty file, finds in
// random order, deletes (employees in a second random order) down to an empty index.
// Durable inserts and deletes are slow (fsyncs per operation), so they run over
// kDurableOps keys only: the inserts of the last employees into an index that already
// holds all the others, and the deletes of the first employees of the delete order from
// the full index. A walk is first, then next to the end. Every phase's setup (building
// the index it starts from) is outside the timed part.
//
// Counters: per_op is the time per operation or walk step (seconds; "6.5u" is 6.5 µs).
// For the engine, reads/op and writes/op count the read and write calls that reach the
// files (for the pager: chunk reads into its cache, runs of records written, journal
// writes), syncs/op the fsyncs (files and directory) and commits/op the commits that had
// something to write.
//
// The data directories are made under $QUILLARY_BENCH_DIR, or else under bench-data/
// next to the executable; it must be on a real disk (fsync on tmpfs costs nothing).
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "data/keyed_index.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "testing/fixed_clock.h"

namespace {

using namespace quillary;

constexpr int kEmployees = 6400;
constexpr int kKeys = kEmployees * 5;
// Durable inserts and deletes: 400 employees' keys.
constexpr int kDurableOps = 2000;

struct Workload {
  std::vector<std::string> inserts, finds, deletes;
};

std::vector<std::string> employee_keys(std::vector<int> order) {
  std::vector<std::string> keys;
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int e : order) {
    // Three characters, as the screens pad employee numbers.
    const std::string number{digits[e / 36 / 36 % 36], digits[e / 36 % 36], digits[e % 36]};
    for (char s : std::string("!1234")) keys.push_back(number + s);
  }
  return keys;
}

const Workload& workload() {
  static const Workload w = [] {
    std::mt19937 rng(20261222);
    std::vector<int> employees(kEmployees);
    for (int i = 0; i < kEmployees; ++i) employees[i] = i;
    Workload w;
    std::shuffle(employees.begin(), employees.end(), rng);
    w.inserts = employee_keys(employees);
    w.finds = w.inserts;
    std::shuffle(w.finds.begin(), w.finds.end(), rng);
    std::shuffle(employees.begin(), employees.end(), rng);
    w.deletes = employee_keys(employees);
    return w;
  }();
  return w;
}

// The record number that goes with inserts[i].
int recno_of(size_t i) {
  return static_cast<int>(i) + 2;
}

std::string data_root() {
  if (const char* dir = getenv("QUILLARY_BENCH_DIR"); dir != nullptr && *dir != '\0') return dir;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-data").string();
}

std::string make_data_dir() {
  const std::string root = data_root();
  std::filesystem::create_directories(root);
  std::string tmpl = root + "/index-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp in " + root);
  return tmpl;
}

// Counts the record reads and writes that reach the file.
class CountingFileSystem : public PosixFileSystem {
 public:
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override {
    ++reads;
    return PosixFileSystem::pread(fd, buf, n, offset, got);
  }
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    ++writes;
    return PosixFileSystem::pwrite(fd, buf, n, offset);
  }
  long reads = 0;
  long writes = 0;
};

// The index commands, shared by both engine set-ups.
class EngineCommands {
 public:
  EngineCommands(RecordFile& file, const Clock& clock) : index_(file, clock) {}
  void command(const char* c) {
    index_.index_command = c;
    index_.index_request();
  }
  void insert_key(const std::string& k, int r) {
    index_.entry_key = k;
    index_.entry_recno = static_cast<int16_t>(r);
    command("I");
  }
  void remove_key(const std::string& k) {
    index_.entry_key = k;
    command("D");
  }
  bool find_key(const std::string& k) {
    index_.search_key = k;
    command("G");
    return index_.index_found == 1;
  }
  long walk_keys() {
    long steps = 0;
    for (command("F"); index_.index_found; command("N")) ++steps;
    return steps;
  }

 private:
  KeyedIndex index_;
};

// The engine on a direct RecordFile: every read and write is a system call.
class UncachedEngine {
 public:
  UncachedEngine() : dir_(make_data_dir()) {
    file_.open(dir_ + "/QUILLRX.IDX");
    ix_.command("F");  // loads (creates) the header
  }
  ~UncachedEngine() {
    file_.close();
    std::filesystem::remove_all(dir_);
  }
  void insert(const std::string& k, int r) { ix_.insert_key(k, r); }
  void remove(const std::string& k) { ix_.remove_key(k); }
  bool find(const std::string& k) { return ix_.find_key(k); }
  long walk() { return ix_.walk_keys(); }
  void load(size_t n) {
    for (size_t i = 0; i < n; ++i) insert(workload().inserts[i], recno_of(i));
  }
  PagerStats stats() const { return {fs_.reads, fs_.writes, 0, 0}; }
  double commit_seconds() const { return 0; }

 private:
  std::string dir_;
  CountingFileSystem fs_;
  RecordFile file_{fs_, 256};
  FixedClock clock_;
  EngineCommands ix_{file_, clock_};
};

// The engine as the program runs it: the index file through the pager, one commit per
// operation.
template <Pager::Durability kDurability, typename Files = PosixFileSystem>
class PagedEngine {
 public:
  PagedEngine() : dir_(make_data_dir()) {
    if (kDurability == Pager::Durability::kDurable) {
      if (pager_.attach_drive(dir_ + "/QUILLR.LCK", dir_ + "/QUILLR.WAL") != 0) {
        throw std::runtime_error("attach_drive");
      }
    }
    pager_.set_durability(kDurability);
    file_.open(dir_ + "/QUILLRX.IDX");
    ix_.command("F");  // loads (creates) the header
    pager_.commit();
  }
  ~PagedEngine() {
    file_.close();
    pager_.detach_drive();
    std::filesystem::remove_all(dir_);
  }
  void insert(const std::string& k, int r) {
    ix_.insert_key(k, r);
    timed_commit();
  }
  void remove(const std::string& k) {
    ix_.remove_key(k);
    timed_commit();
  }
  bool find(const std::string& k) {
    const bool found = ix_.find_key(k);
    pager_.commit();  // nothing to write: no-op
    return found;
  }
  // Time spent in the commits of insert and remove.
  double commit_seconds() const { return commit_seconds_; }
  long walk() { return ix_.walk_keys(); }
  // The first n inserts in one commit (set-up, not timed).
  void load(size_t n) {
    for (size_t i = 0; i < n; ++i) ix_.insert_key(workload().inserts[i], recno_of(i));
    pager_.commit();
  }
  PagerStats stats() const { return pager_.stats(); }

 private:
  void timed_commit() {
    const auto start = std::chrono::steady_clock::now();
    pager_.commit();
    commit_seconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::string dir_;
  double commit_seconds_ = 0;
  Files fs_;
  Pager pager_{fs_};
  RecordFile file_{pager_, 256};
  FixedClock clock_;
  EngineCommands ix_{file_, clock_};
};

using PagedFast = PagedEngine<Pager::Durability::kNone>;
using PagedDurable = PagedEngine<Pager::Durability::kDurable>;

template <bool kDurable>
class Sqlite {
 public:
  Sqlite() : dir_(make_data_dir()) {
    if (sqlite3_open((dir_ + "/index.db").c_str(), &db_) != SQLITE_OK) {
      throw std::runtime_error("open");
    }
    // Set-up runs unjournalled; the durable mode is switched on once loaded.
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE idx(k BLOB PRIMARY KEY, r INTEGER) WITHOUT ROWID");
    insert_ = prepare("INSERT OR IGNORE INTO idx VALUES(?1, ?2)");
    find_ = prepare("SELECT r FROM idx WHERE k = ?1");
    delete_ = prepare("DELETE FROM idx WHERE k = ?1");
    walk_ = prepare("SELECT k, r FROM idx ORDER BY k");
    set_mode();
  }
  ~Sqlite() {
    for (sqlite3_stmt* s : {insert_, find_, delete_, walk_}) sqlite3_finalize(s);
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }
  void insert(const std::string& k, int r) {
    sqlite3_bind_blob(insert_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert_, 2, r);
    run(insert_);
  }
  void remove(const std::string& k) {
    sqlite3_bind_blob(delete_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    run(delete_);
  }
  bool find(const std::string& k) {
    sqlite3_bind_blob(find_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(find_) == SQLITE_ROW;
    sqlite3_reset(find_);
    return found;
  }
  long walk() {
    long steps = 0;
    while (sqlite3_step(walk_) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(walk_, 0));
      ++steps;
    }
    sqlite3_reset(walk_);
    return steps;
  }
  // The first n inserts in one unjournalled transaction (set-up, not timed).
  void load(size_t n) {
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    exec("BEGIN");
    for (size_t i = 0; i < n; ++i) insert(workload().inserts[i], recno_of(i));
    exec("COMMIT");
    set_mode();
  }
  PagerStats stats() const { return {}; }
  double commit_seconds() const { return 0; }

 private:
  void set_mode() {
    exec(kDurable ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=OFF");
    exec(kDurable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    return s;
  }
  void run(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }
  std::string dir_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* walk_ = nullptr;
};

using SqliteFast = Sqlite<false>;
using SqliteDurable = Sqlite<true>;

template <typename Index>
constexpr bool kIsEngine =
    !std::is_same_v<Index, SqliteFast> && !std::is_same_v<Index, SqliteDurable>;

// Times the timed part of each iteration by hand (the set-up is outside it) and adds up
// the engine's counts over it.
class Meter {
 public:
  explicit Meter(benchmark::State& state) : state_(state) {}
  template <typename Index, typename Body>
  void time(const Index& ix, Body body) {
    const PagerStats before = ix.stats();
    const double commit_before = ix.commit_seconds();
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto end = std::chrono::steady_clock::now();
    const PagerStats after = ix.stats();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state_.SetIterationTime(seconds);
    seconds_ += seconds;
    commit_seconds_ += ix.commit_seconds() - commit_before;
    counts_.reads += after.reads - before.reads;
    counts_.writes += after.writes - before.writes;
    counts_.syncs += after.syncs - before.syncs;
    counts_.commits += after.commits - before.commits;
  }
  // Sets the counters for ops operations per iteration.
  void report(long ops, bool engine) {
    const double total = static_cast<double>(ops) * static_cast<double>(state_.iterations());
    state_.counters["per_op"] = seconds_ / total;
    if (!engine) return;
    state_.counters["reads/op"] = static_cast<double>(counts_.reads) / total;
    state_.counters["writes/op"] = static_cast<double>(counts_.writes) / total;
    state_.counters["syncs/op"] = static_cast<double>(counts_.syncs) / total;
    state_.counters["commits/op"] = static_cast<double>(counts_.commits) / total;
    if (commit_seconds_ > 0) state_.counters["commit_per_op"] = commit_seconds_ / total;
  }

 private:
  benchmark::State& state_;
  double seconds_ = 0;
  double commit_seconds_ = 0;
  PagerStats counts_;
};

// Inserts into an index holding the first `start` keys of the insert order; the rest
// are timed.
template <typename Index>
void insert_phase(benchmark::State& state, size_t start) {
  const std::vector<std::string>& keys = workload().inserts;
  Meter meter(state);
  for (auto _ : state) {
    auto ix = std::make_unique<Index>();
    ix->load(start);
    meter.time(*ix, [&] {
      for (size_t i = start; i < keys.size(); ++i) ix->insert(keys[i], recno_of(i));
    });
    if (ix->walk() != kKeys) state.SkipWithError("insert lost keys");
  }
  meter.report(static_cast<long>(keys.size() - start), kIsEngine<Index>);
}

// Deletes the first `count` keys of the delete order from the full index.
template <typename Index>
void delete_phase(benchmark::State& state, size_t count) {
  const std::vector<std::string>& keys = workload().deletes;
  Meter meter(state);
  for (auto _ : state) {
    auto ix = std::make_unique<Index>();
    ix->load(kKeys);
    meter.time(*ix, [&] {
      for (size_t i = 0; i < count; ++i) ix->remove(keys[i]);
    });
    if (ix->walk() != kKeys - static_cast<long>(count)) state.SkipWithError("delete missed keys");
  }
  meter.report(static_cast<long>(count), kIsEngine<Index>);
}

template <typename Index>
void BM_Insert(benchmark::State& state) {
  insert_phase<Index>(state, 0);
}
template <typename Index>
void BM_DurableInsert(benchmark::State& state) {
  insert_phase<Index>(state, kKeys - kDurableOps);
}
template <typename Index>
void BM_Delete(benchmark::State& state) {
  delete_phase<Index>(state, kKeys);
}
template <typename Index>
void BM_DurableDelete(benchmark::State& state) {
  delete_phase<Index>(state, kDurableOps);
}

template <typename Index>
void BM_Find(benchmark::State& state) {
  Index ix;
  ix.load(kKeys);
  Meter meter(state);
  long found = 0;
  for (auto _ : state) {
    meter.time(ix, [&] {
      for (const std::string& k : workload().finds) found += ix.find(k);
    });
  }
  if (found != kKeys * static_cast<long>(state.iterations())) state.SkipWithError("key missing");
  meter.report(kKeys, kIsEngine<Index>);
}

template <typename Index>
void BM_Walk(benchmark::State& state) {
  Index ix;
  ix.load(kKeys);
  Meter meter(state);
  long steps = 0;
  for (auto _ : state) {
    meter.time(ix, [&] { steps += ix.walk(); });
  }
  if (steps != kKeys * static_cast<long>(state.iterations())) state.SkipWithError("walk lost keys");
  meter.report(kKeys, kIsEngine<Index>);
}

#define QUILLARY_BENCH(func, index, name) \
  BENCHMARK_TEMPLATE(func, index)->Name(name)->UseManualTime()->Unit(benchmark::kMillisecond)

QUILLARY_BENCH(BM_Insert, UncachedEngine, "Uncached_Insert/Engine");
QUILLARY_BENCH(BM_Find, UncachedEngine, "Uncached_Find/Engine");
QUILLARY_BENCH(BM_Delete, UncachedEngine, "Uncached_Delete/Engine");
QUILLARY_BENCH(BM_Walk, UncachedEngine, "Uncached_Walk/Engine");

QUILLARY_BENCH(BM_Insert, PagedFast, "Fast_Insert/Engine");
QUILLARY_BENCH(BM_Insert, SqliteFast, "Fast_Insert/Sqlite");
QUILLARY_BENCH(BM_Find, PagedFast, "Fast_Find/Engine");
QUILLARY_BENCH(BM_Find, SqliteFast, "Fast_Find/Sqlite");
QUILLARY_BENCH(BM_Delete, PagedFast, "Fast_Delete/Engine");
QUILLARY_BENCH(BM_Delete, SqliteFast, "Fast_Delete/Sqlite");
QUILLARY_BENCH(BM_Walk, PagedFast, "Fast_Walk/Engine");
QUILLARY_BENCH(BM_Walk, SqliteFast, "Fast_Walk/Sqlite");

QUILLARY_BENCH(BM_DurableInsert, PagedDurable, "Durable_Insert/Engine");
QUILLARY_BENCH(BM_DurableInsert, SqliteDurable, "Durable_Insert/Sqlite");
QUILLARY_BENCH(BM_Find, PagedDurable, "Durable_Find/Engine");
QUILLARY_BENCH(BM_Find, SqliteDurable, "Durable_Find/Sqlite");
QUILLARY_BENCH(BM_DurableDelete, PagedDurable, "Durable_Delete/Engine");
QUILLARY_BENCH(BM_DurableDelete, SqliteDurable, "Durable_Delete/Sqlite");
QUILLARY_BENCH(BM_Walk, PagedDurable, "Durable_Walk/Engine");
QUILLARY_BENCH(BM_Walk, SqliteDurable, "Durable_Walk/Sqlite");

// Says where the files are and whether fsync there means anything.
void describe_data_directory() {
  const std::string root = data_root();
  std::filesystem::create_directories(root);
  struct statfs st {};
  std::string kind = "unknown";
  if (statfs(root.c_str(), &st) == 0) {
    kind = st.f_type == TMPFS_MAGIC ? "tmpfs: fsync costs nothing, durable rows are meaningless"
                                    : "disk";
  }
  benchmark::AddCustomContext("data_dir", root);
  benchmark::AddCustomContext("data_fs", kind);
  benchmark::AddCustomContext("sqlite", sqlite3_libversion());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  describe_data_directory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
