// The keyed index at 32000 keys (a full master file: 6400 employees, five keys each) in
// real files, against SQLite 3 doing the same work on a WITHOUT ROWID table keyed by
// the 4-byte key (journal_mode=OFF, synchronous=OFF, one statement per operation).
//
// Each benchmark iteration runs one whole phase over the 32000 keys: inserts (employees
// in random order, name record then quarters), finds (random order), deletes (employees
// in random order), or a walk (first, then next to the end). per_op is the time per
// operation or walk step; for the engine, reads/op and writes/op count the record reads
// and writes of the index file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/keyed_index.h"
#include "data/record_file.h"
#include "shell/clock.h"
#include "shell/file_system.h"

namespace {

using namespace quillary;

constexpr int kEmployees = 6400;
constexpr int kKeys = kEmployees * 5;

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

std::string make_temp_dir() {
  char tmpl[] = "/tmp/quillary-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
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

class Engine {
 public:
  Engine() : dir_(make_temp_dir()) {
    file_.open(dir_ + "/QUILLRX.IDX");
    command("F");  // loads (creates) the header
  }
  ~Engine() {
    file_.close();
    std::filesystem::remove_all(dir_);
  }
  void command(const char* c) {
    index_.index_command = c;
    index_.index_request();
  }
  void insert(const std::string& k, int r) {
    index_.entry_key = k;
    index_.entry_recno = static_cast<int16_t>(r);
    command("I");
  }
  void remove(const std::string& k) {
    index_.entry_key = k;
    command("D");
  }
  bool find(const std::string& k) {
    index_.search_key = k;
    command("G");
    return index_.index_found == 1;
  }
  long walk() {
    long steps = 0;
    for (command("F"); index_.index_found; command("N")) ++steps;
    return steps;
  }
  void fill() {
    int r = 2;
    for (const std::string& k : workload().inserts) insert(k, r++);
  }
  CountingFileSystem fs;

 private:
  std::string dir_;
  RecordFile file_{fs, 256};
  FixedClock clock_;
  KeyedIndex index_{file_, clock_};
};

class Sqlite {
 public:
  Sqlite() : dir_(make_temp_dir()) {
    if (sqlite3_open((dir_ + "/index.db").c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("open");
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    exec("CREATE TABLE idx(k BLOB PRIMARY KEY, r INTEGER) WITHOUT ROWID");
    insert_ = prepare("INSERT OR IGNORE INTO idx VALUES(?1, ?2)");
    find_ = prepare("SELECT r FROM idx WHERE k = ?1");
    delete_ = prepare("DELETE FROM idx WHERE k = ?1");
    walk_ = prepare("SELECT k, r FROM idx ORDER BY k");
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
  void fill() {
    int r = 2;
    for (const std::string& k : workload().inserts) insert(k, r++);
  }

 private:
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

void per_op(benchmark::State& state, long ops) {
  state.counters["per_op"] =
      benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
void io_counts(benchmark::State& state, const CountingFileSystem& fs, long reads, long writes,
               long ops) {
  state.counters["reads/op"] = static_cast<double>(fs.reads - reads) / ops;
  state.counters["writes/op"] = static_cast<double>(fs.writes - writes) / ops;
}

template <typename Index>
void BM_Insert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ix = std::make_unique<Index>();
    long reads = 0, writes = 0;
    if constexpr (std::is_same_v<Index, Engine>) reads = ix->fs.reads, writes = ix->fs.writes;
    state.ResumeTiming();
    ix->fill();
    state.PauseTiming();
    if constexpr (std::is_same_v<Index, Engine>) io_counts(state, ix->fs, reads, writes, kKeys);
    ix.reset();
    state.ResumeTiming();
  }
  per_op(state, kKeys);
}

template <typename Index>
void BM_Find(benchmark::State& state) {
  Index ix;
  ix.fill();
  long reads = 0, writes = 0, found = 0;
  if constexpr (std::is_same_v<Index, Engine>) reads = ix.fs.reads, writes = ix.fs.writes;
  for (auto _ : state) {
    for (const std::string& k : workload().finds) found += ix.find(k);
  }
  if (found != kKeys * static_cast<long>(state.iterations())) state.SkipWithError("key missing");
  if constexpr (std::is_same_v<Index, Engine>) {
    io_counts(state, ix.fs, reads, writes, kKeys * static_cast<long>(state.iterations()));
  }
  per_op(state, kKeys);
}

template <typename Index>
void BM_Delete(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ix = std::make_unique<Index>();
    ix->fill();
    long reads = 0, writes = 0;
    if constexpr (std::is_same_v<Index, Engine>) reads = ix->fs.reads, writes = ix->fs.writes;
    state.ResumeTiming();
    for (const std::string& k : workload().deletes) ix->remove(k);
    state.PauseTiming();
    if constexpr (std::is_same_v<Index, Engine>) io_counts(state, ix->fs, reads, writes, kKeys);
    ix.reset();
    state.ResumeTiming();
  }
  per_op(state, kKeys);
}

template <typename Index>
void BM_Walk(benchmark::State& state) {
  Index ix;
  ix.fill();
  long reads = 0, writes = 0;
  if constexpr (std::is_same_v<Index, Engine>) reads = ix.fs.reads, writes = ix.fs.writes;
  for (auto _ : state) {
    if (ix.walk() != kKeys) state.SkipWithError("walk lost keys");
  }
  if constexpr (std::is_same_v<Index, Engine>) {
    io_counts(state, ix.fs, reads, writes, kKeys * static_cast<long>(state.iterations()));
  }
  per_op(state, kKeys);
}

BENCHMARK_TEMPLATE(BM_Insert, Engine)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Find, Engine)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Find, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Delete, Engine)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Delete, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Walk, Engine)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Walk, Sqlite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
