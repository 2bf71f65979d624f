// The keyed index at 32000 keys (a full master file: 6400 employees, five keys each) in
// real files on the disk, against SQLite 3 doing the same work on a WITHOUT ROWID table
// keyed by the 4-byte key, one statement per operation, and the durable commit against
// the disk's own floor, all in one run:
//
//   without durability (Fast_*):  the engine through the pager with Durability::kNone
//     (no log, no sync), one commit after every operation, which writes the records it
//     changed; SQLite with locking_mode=EXCLUSIVE, journal_mode=OFF, synchronous=OFF
//     (SqliteExclusive). For reference only, SqliteDefaultLocking is the same in
//     SQLite's default locking mode, which takes and drops its file locks and looks
//     for a hot journal at every statement; the engine holds its lock for the whole
//     run, so that row is not the comparison.
//   durable (Durable_*):  the engine through the pager with Durability::kDurable, one
//     commit per operation: one commit record appended to the log QUILLR.WAL and one
//     fdatasync. SQLite with locking_mode=EXCLUSIVE and synchronous=FULL, autocommit,
//     in its write-ahead log (journal_mode=WAL, SqliteWal) and, for reference, with
//     its persistent rollback journal (journal_mode=PERSIST, SqlitePersist).
//   the floor (Floor_OverwriteAndFdatasync):  a bare pwrite of `bytes` (4 KiB, the
//     floor; 512, about one commit record) over a preallocated file, then fdatasync,
//     in the directory the durable rows use.
//   in turn (DurableInTurn_*):  the durable engine, SQLite's WAL and the 4 KiB floor
//     one operation each in turn, for ratios that the disk's changing speed does not
//     move.
//
// Both logs start each durable phase as a program that has run before leaves them: the
// engine's log already written to the room it reaches at its checkpoint size (4 MiB),
// SQLite's WAL grown to past its autocheckpoint size (1000 pages) and checkpointed, so
// that neither pays for growing its log in the timed part. The durable phase ends with
// a checkpoint, timed with it (ckpt_per_op is its part): the engine's Pager::checkpoint()
// (the index records written and fsynced, the log reset) and SQLite's
// wal_checkpoint(PASSIVE). Inside the phase the engine checkpoints when its log passes
// 4 MiB and SQLite after every commit that leaves 1000 pages or more in its WAL.
//
// Uncached_* rows are the engine on a direct RecordFile (every record read and written
// at once, no pager), as the index ran before the pager.
//
// Insert, find and delete phases without durability run over all 32000 keys: inserts
// (employees in random order, name key then quarters) into an empty file, finds in
// random order, deletes (employees in a second random order) down to an empty index.
// Durable inserts and deletes are slow (a flush per operation), so they run over
// kDurableOps keys only: the inserts of the last employees into an index that already
// holds all the others, and the deletes of the first employees of the delete order from
// the full index; Durable_Insert12000 inserts kLongDurableOps keys, enough for the
// engine's log to pass 4 MiB inside the phase. A walk is first, then next to the end.
// Every phase's setup (building the index it starts from) is outside the timed part.
//
// Counters: per_op is the time per operation or walk step (seconds; "6.5u" is 6.5 µs),
// the closing checkpoint included. reads/op, writes/op and syncs/op count the read,
// write and sync calls that reach the files (fsync and fdatasync, of files and of the
// directory), bytes/op the bytes written, locks/op the lock calls and probes/op the
// stat and access calls; for the engine through its FileSystem, for SQLite through a
// VFS that counts the calls of its default one. commits/op (engine) counts the commits
// that had something to write (a find commits nothing) and commit_per_op (durable
// engine) the part of per_op spent in them; checkpoints the checkpoints of the phase
// (engine: the pager's count; SQLite's WAL: the syncs of the database file, which only
// a checkpoint makes). ops is the number of operations timed in the run, for
// bench/index_instructions.sh, which counts the instructions of the timed part
// (timed_part) under callgrind.
//
// The data directories are made under $QUILLARY_BENCH_DIR, or else under bench-data/
// next to the executable; it must be on a real disk (fsync on tmpfs costs nothing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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
// Durable inserts in a phase long enough for the engine's log to pass its checkpoint
// size (400 to 600 bytes a commit): 2400 employees' keys.
constexpr int kLongDurableOps = 12000;
// The room of a log that has reached its checkpoint size: 4 MiB and one 64 KiB step of
// its growth. The floor's file is of the same size.
constexpr size_t kLogRoom = Pager::kDefaultCheckpointBytes + 64 * 1024;
// SQLite's default autocheckpoint, in pages of the WAL.
constexpr int kSqliteAutocheckpoint = 1000;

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

void sync_or_throw(int fd, const std::string& what) {
  if (::fsync(fd) != 0) throw std::runtime_error("fsync " + what);
}

// A file of `bytes` zeros, made durable with its directory entry.
void write_zero_file(const std::string& dir, const std::string& name, size_t bytes) {
  const std::string path = dir + "/" + name;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("open " + path);
  const std::vector<char> zeros(bytes, 0);
  if (::pwrite(fd, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size())) {
    throw std::runtime_error("write " + path);
  }
  sync_or_throw(fd, path);
  ::close(fd);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) throw std::runtime_error("open " + dir);
  sync_or_throw(dfd, dir);
  ::close(dfd);
}

// The calls that reach the files, for the engine and for SQLite alike.
struct Counts {
  long reads = 0;
  long writes = 0;
  long bytes = 0;  // written
  long syncs = 0;  // fsync and fdatasync, files and directories
  long locks = 0;
  long probes = 0;  // stat and access calls
  long commits = 0;
  long checkpoints = 0;

  Counts& operator+=(const Counts& o) {
    reads += o.reads;
    writes += o.writes;
    bytes += o.bytes;
    syncs += o.syncs;
    locks += o.locks;
    probes += o.probes;
    commits += o.commits;
    checkpoints += o.checkpoints;
    return *this;
  }
  Counts operator-(const Counts& o) const {
    Counts d = *this;
    d.reads -= o.reads;
    d.writes -= o.writes;
    d.bytes -= o.bytes;
    d.syncs -= o.syncs;
    d.locks -= o.locks;
    d.probes -= o.probes;
    d.commits -= o.commits;
    d.checkpoints -= o.checkpoints;
    return d;
  }
};

// Counts the calls that reach the files.
class CountingFileSystem : public PosixFileSystem {
 public:
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override {
    ++counts.reads;
    return PosixFileSystem::pread(fd, buf, n, offset, got);
  }
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    ++counts.writes;
    counts.bytes += static_cast<long>(n);
    return PosixFileSystem::pwrite(fd, buf, n, offset);
  }
  int truncate(int fd, off_t length) override {
    ++counts.writes;
    return PosixFileSystem::truncate(fd, length);
  }
  int sync(int fd) override {
    ++counts.syncs;
    return PosixFileSystem::sync(fd);
  }
  int sync_data(int fd) override {
    ++counts.syncs;
    return PosixFileSystem::sync_data(fd);
  }
  int sync_directory(const std::string& path) override {
    ++counts.syncs;
    return PosixFileSystem::sync_directory(path);
  }
  int file_size(int fd, off_t* size) override {
    ++counts.probes;
    return PosixFileSystem::file_size(fd, size);
  }
  int file_version(int fd, uint64_t* version) override {
    ++counts.probes;
    return PosixFileSystem::file_version(fd, version);
  }
  int file_state(int fd, uint64_t* version, off_t* size) override {
    ++counts.probes;
    return PosixFileSystem::file_state(fd, version, size);
  }
  bool file_exists(const std::string& path) override {
    ++counts.probes;
    return PosixFileSystem::file_exists(path);
  }
  int lock(const std::string& path, bool exclusive, int* fd) override {
    ++counts.locks;
    return PosixFileSystem::lock(path, exclusive, fd);
  }
  Counts counts;
};

// SQLite's default VFS with the calls of its files counted into `counts`, so that the
// SQLite rows show what reaches their files beside the engine's counts. Every call is
// passed on unchanged.
namespace counted_vfs {

Counts counts;
sqlite3_vfs* base = nullptr;
sqlite3_vfs vfs{};
constexpr char kName[] = "quillary-counted";

struct File {
  sqlite3_file file;  // first: SQLite sees this
  sqlite3_file* real;
  bool main_db;
};

File& of(sqlite3_file* f) {
  return *reinterpret_cast<File*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
  return of(f).real;
}
const sqlite3_io_methods& m(sqlite3_file* f) {
  return *real(f)->pMethods;
}

int x_close(sqlite3_file* f) {
  return m(f).xClose(real(f));
}
int x_read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  ++counts.reads;
  return m(f).xRead(real(f), p, n, at);
}
int x_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  ++counts.writes;
  counts.bytes += n;
  return m(f).xWrite(real(f), p, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  ++counts.writes;
  return m(f).xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  ++counts.syncs;
  // In WAL mode only a checkpoint syncs the database file.
  if (of(f).main_db) ++counts.checkpoints;
  return m(f).xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  ++counts.probes;
  return m(f).xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) {
  ++counts.locks;
  return m(f).xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
  ++counts.locks;
  return m(f).xUnlock(real(f), level);
}
int x_check_reserved_lock(sqlite3_file* f, int* out) {
  ++counts.locks;
  return m(f).xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return m(f).xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return m(f).xSectorSize(real(f));
}
int x_device_characteristics(sqlite3_file* f) {
  return m(f).xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** p) {
  if (m(f).iVersion < 2 || m(f).xShmMap == nullptr) return SQLITE_IOERR;
  return m(f).xShmMap(real(f), page, size, extend, p);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  ++counts.locks;
  if (m(f).iVersion < 2 || m(f).xShmLock == nullptr) return SQLITE_IOERR;
  return m(f).xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  if (m(f).iVersion >= 2 && m(f).xShmBarrier != nullptr) m(f).xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int remove) {
  if (m(f).iVersion < 2 || m(f).xShmUnmap == nullptr) return SQLITE_OK;
  return m(f).xShmUnmap(real(f), remove);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
  if (m(f).iVersion < 3 || m(f).xFetch == nullptr) {
    *p = nullptr;
    return SQLITE_OK;
  }
  return m(f).xFetch(real(f), at, n, p);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  if (m(f).iVersion < 3 || m(f).xUnfetch == nullptr) return SQLITE_OK;
  return m(f).xUnfetch(real(f), at, p);
}

const sqlite3_io_methods kMethods = {
    3,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    x_shm_map,
    x_shm_lock,
    x_shm_barrier,
    x_shm_unmap,
    x_fetch,
    x_unfetch,
};

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File& file = of(f);
  file.real = reinterpret_cast<sqlite3_file*>(&file + 1);
  file.main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  const int rc = base->xOpen(base, name, file.real, flags, out_flags);
  file.file.pMethods = file.real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  ++counts.writes;
  return base->xDelete(base, name, sync_dir);
}
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  ++counts.probes;
  return base->xAccess(base, name, flags, out);
}
int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return base->xFullPathname(base, name, n, out);
}
void* v_dl_open(sqlite3_vfs*, const char* name) {
  return base->xDlOpen(base, name);
}
void v_dl_error(sqlite3_vfs*, int n, char* out) {
  base->xDlError(base, n, out);
}
void (*v_dl_sym(sqlite3_vfs*, void* lib, const char* symbol))(void) {
  return base->xDlSym(base, lib, symbol);
}
void v_dl_close(sqlite3_vfs*, void* lib) {
  base->xDlClose(base, lib);
}
int v_randomness(sqlite3_vfs*, int n, char* out) {
  return base->xRandomness(base, n, out);
}
int v_sleep(sqlite3_vfs*, int micros) {
  return base->xSleep(base, micros);
}
int v_current_time(sqlite3_vfs*, double* out) {
  return base->xCurrentTime(base, out);
}
int v_get_last_error(sqlite3_vfs*, int n, char* out) {
  return base->xGetLastError(base, n, out);
}
int v_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return base->xCurrentTimeInt64(base, out);
}

// Registers the counting VFS (once) and returns its name.
const char* name() {
  static const bool registered = [] {
    base = sqlite3_vfs_find(nullptr);
    if (base == nullptr || base->iVersion < 2) throw std::runtime_error("no default VFS");
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = kName;
    vfs.xOpen = v_open;
    vfs.xDelete = v_delete;
    vfs.xAccess = v_access;
    vfs.xFullPathname = v_full_pathname;
    vfs.xDlOpen = v_dl_open;
    vfs.xDlError = v_dl_error;
    vfs.xDlSym = v_dl_sym;
    vfs.xDlClose = v_dl_close;
    vfs.xRandomness = v_randomness;
    vfs.xSleep = v_sleep;
    vfs.xCurrentTime = v_current_time;
    vfs.xGetLastError = v_get_last_error;
    vfs.xCurrentTimeInt64 = v_current_time_int64;
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) throw std::runtime_error("VFS register");
    return true;
  }();
  (void)registered;
  return kName;
}

}  // namespace counted_vfs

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
  void finish() {}
  void load(size_t n) {
    for (size_t i = 0; i < n; ++i) insert(workload().inserts[i], recno_of(i));
  }
  Counts counts() const { return fs_.counts; }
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
template <Pager::Durability kDurability>
class PagedEngine {
 public:
  static constexpr bool kDurable = kDurability == Pager::Durability::kDurable;

  PagedEngine() : dir_(make_data_dir()) {
    if (kDurable) {
      // The log as earlier runs leave it once it has reached the checkpoint size: its
      // room written (zeros mean nothing) and durable.
      write_zero_file(dir_, kLogFileName, kLogRoom);
      if (pager_.attach_drive(dir_ + "/QUILLR.LCK", dir_ + "/" + kLogFileName) != 0) {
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
    commit();
  }
  void remove(const std::string& k) {
    ix_.remove_key(k);
    commit();
  }
  bool find(const std::string& k) {
    const bool found = ix_.find_key(k);
    pager_.commit();  // nothing to write: no-op
    return found;
  }
  // Time spent in the durable commits of insert and remove (a commit without durability
  // is not timed on its own: reading the clock twice would add a few percent to it).
  double commit_seconds() const { return commit_seconds_; }
  long walk() { return ix_.walk_keys(); }
  // The end of a phase: what the log holds goes into the index file.
  void finish() {
    if (kDurable) pager_.checkpoint();
  }
  // The first n inserts in one commit, then a checkpoint, so that the phase starts with
  // an empty log (set-up, not timed).
  void load(size_t n) {
    for (size_t i = 0; i < n; ++i) ix_.insert_key(workload().inserts[i], recno_of(i));
    pager_.commit();
    finish();
    if (kDurable && std::filesystem::file_size(dir_ + "/" + kLogFileName) != kLogRoom) {
      throw std::runtime_error("the log grew in the set-up");
    }
  }
  Counts counts() const {
    Counts c = fs_.counts;
    c.commits = pager_.stats().commits;
    c.checkpoints = pager_.stats().checkpoints;
    return c;
  }

 private:
  void commit() {
    if (!kDurable) {
      pager_.commit();
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    pager_.commit();
    commit_seconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::string dir_;
  double commit_seconds_ = 0;
  CountingFileSystem fs_;
  Pager pager_{fs_};
  RecordFile file_{pager_, 256};
  FixedClock clock_;
  EngineCommands ix_{file_, clock_};
};

using PagedFast = PagedEngine<Pager::Durability::kNone>;
using PagedDurable = PagedEngine<Pager::Durability::kDurable>;

enum class SqliteMode {
  kExclusiveOff,       // locking_mode=EXCLUSIVE, journal_mode=OFF, synchronous=OFF
  kDefaultLockingOff,  // the same in the default locking mode (for reference)
  kExclusiveWal,       // locking_mode=EXCLUSIVE, journal_mode=WAL, synchronous=FULL
  kExclusivePersist,   // locking_mode=EXCLUSIVE, journal_mode=PERSIST, synchronous=FULL
};

template <SqliteMode kMode>
class Sqlite {
 public:
  Sqlite() : dir_(make_data_dir()) {
    if (sqlite3_open_v2((dir_ + "/index.db").c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        counted_vfs::name()) != SQLITE_OK) {
      throw std::runtime_error("open");
    }
    // Before the first read: the lock taken then is held until the connection closes.
    if (kMode != SqliteMode::kDefaultLockingOff) {
      expect("PRAGMA locking_mode=EXCLUSIVE", "exclusive");
    }
    // Set-up runs unjournalled; the phase's mode is switched on once loaded.
    expect("PRAGMA journal_mode=OFF", "off");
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
  // The end of a phase: in WAL mode, what the WAL holds goes into the database file.
  void finish() {
    if (kMode == SqliteMode::kExclusiveWal) checkpoint();
  }
  // The first n inserts in one unjournalled transaction, then the phase's mode with its
  // journal or WAL at its working size (set-up, not timed).
  void load(size_t n) {
    exec("BEGIN");
    for (size_t i = 0; i < n; ++i) insert(workload().inserts[i], recno_of(i));
    exec("COMMIT");
    switch (kMode) {
      case SqliteMode::kExclusiveOff:
      case SqliteMode::kDefaultLockingOff:
        break;
      case SqliteMode::kExclusiveWal:
        expect("PRAGMA journal_mode=WAL", "wal");
        // Every record written twice (r to -r and back) until the WAL is past the size
        // the autocheckpoint keeps it to, then checkpointed: the WAL a connection that
        // has worked a while has. The database ends as loaded.
        exec("PRAGMA wal_autocheckpoint=0");
        for (int pass = 0; pass % 2 != 0 || wal_bytes() < kLogRoom; ++pass) {
          exec("UPDATE idx SET r = -r");
        }
        checkpoint();
        exec(("PRAGMA wal_autocheckpoint=" + std::to_string(kSqliteAutocheckpoint)).c_str());
        exec("PRAGMA synchronous=FULL");
        break;
      case SqliteMode::kExclusivePersist:
        expect("PRAGMA journal_mode=PERSIST", "persist");
        exec("PRAGMA synchronous=FULL");
        // The journal made once, as a connection that has committed before has it.
        exec("UPDATE idx SET r = -r");
        exec("UPDATE idx SET r = -r");
        break;
    }
  }
  Counts counts() const {
    Counts c = counted_vfs::counts;
    // Only in WAL mode is a sync of the database file a checkpoint.
    if (kMode != SqliteMode::kExclusiveWal) c.checkpoints = 0;
    return c;
  }
  double commit_seconds() const { return 0; }

 private:
  size_t wal_bytes() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(dir_ + "/index.db-wal", ec);
    return ec ? 0 : static_cast<size_t>(n);
  }
  void checkpoint() {
    int log = -1, done = -1;
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done) !=
            SQLITE_OK ||
        log != done) {
      throw std::runtime_error("wal_checkpoint");
    }
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }
  }
  // Runs a pragma and checks the mode it answers.
  void expect(const char* sql, const char* answer) {
    sqlite3_stmt* s = prepare(sql);
    const bool ok =
        sqlite3_step(s) == SQLITE_ROW &&
        std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), answer) == 0;
    sqlite3_finalize(s);
    if (!ok) throw std::runtime_error(std::string(sql) + " did not answer " + answer);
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

using SqliteExclusive = Sqlite<SqliteMode::kExclusiveOff>;
using SqliteDefaultLocking = Sqlite<SqliteMode::kDefaultLockingOff>;
using SqliteWal = Sqlite<SqliteMode::kExclusiveWal>;
using SqlitePersist = Sqlite<SqliteMode::kExclusivePersist>;

template <typename Index>
constexpr bool kIsEngine = std::is_same_v<Index, UncachedEngine> ||
                           std::is_same_v<Index, PagedFast> || std::is_same_v<Index, PagedDurable>;

// The timed part of an iteration, its own function so that callgrind can count its
// instructions alone (--toggle-collect='*timed_part*').
template <typename Body>
[[gnu::noinline]] void timed_part(Body& body) {
  body();
}

double seconds_between(std::chrono::steady_clock::time_point a,
                       std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Times the timed part of each iteration by hand (the set-up is outside it), the
// closing finish() (the checkpoint) included, and adds up the counts over it.
class Meter {
 public:
  explicit Meter(benchmark::State& state) : state_(state) {}
  template <typename Index, typename Body>
  void time(Index& ix, Body body) {
    auto finish = [&] { ix.finish(); };
    const Counts before = ix.counts();
    const double commit_before = ix.commit_seconds();
    const auto start = std::chrono::steady_clock::now();
    timed_part(body);
    const auto ops_end = std::chrono::steady_clock::now();
    timed_part(finish);
    const auto end = std::chrono::steady_clock::now();
    counts_ += ix.counts() - before;
    const double seconds = seconds_between(start, end);
    state_.SetIterationTime(seconds);
    seconds_ += seconds;
    finish_seconds_ += seconds_between(ops_end, end);
    commit_seconds_ += ix.commit_seconds() - commit_before;
  }
  const Counts& counts() const { return counts_; }
  // Sets the counters for ops operations per iteration.
  void report(long ops, bool engine) {
    const double total = static_cast<double>(ops) * static_cast<double>(state_.iterations());
    auto per_op = [&](long n) { return static_cast<double>(n) / total; };
    state_.counters["ops"] = total;
    state_.counters["per_op"] = seconds_ / total;
    state_.counters["reads/op"] = per_op(counts_.reads);
    state_.counters["writes/op"] = per_op(counts_.writes);
    state_.counters["bytes/op"] = per_op(counts_.bytes);
    state_.counters["syncs/op"] = per_op(counts_.syncs);
    state_.counters["locks/op"] = per_op(counts_.locks);
    state_.counters["probes/op"] = per_op(counts_.probes);
    if (counts_.checkpoints > 0) {
      state_.counters["checkpoints"] =
          static_cast<double>(counts_.checkpoints) / static_cast<double>(state_.iterations());
    }
    if (counts_.checkpoints > 0) state_.counters["ckpt_per_op"] = finish_seconds_ / total;
    if (engine) state_.counters["commits/op"] = per_op(counts_.commits);
    if (commit_seconds_ > 0) state_.counters["commit_per_op"] = commit_seconds_ / total;
  }

 private:
  benchmark::State& state_;
  double seconds_ = 0;
  double finish_seconds_ = 0;
  double commit_seconds_ = 0;
  Counts counts_;
};

// A durable engine phase must be the commit under test: one commit per operation.
template <typename Index>
void check_commits(benchmark::State& state, const Meter& meter, long ops) {
  if constexpr (std::is_same_v<Index, PagedDurable>) {
    if (meter.counts().commits != ops * static_cast<long>(state.iterations())) {
      state.SkipWithError("not one commit per operation");
    }
  }
}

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
  const long ops = static_cast<long>(keys.size() - start);
  check_commits<Index>(state, meter, ops);
  meter.report(ops, kIsEngine<Index>);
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
  check_commits<Index>(state, meter, static_cast<long>(count));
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
void BM_LongDurableInsert(benchmark::State& state) {
  insert_phase<Index>(state, kKeys - kLongDurableOps);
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

// The floor of a durable commit on this disk: a pwrite of `bytes` over a preallocated
// file (written and made durable first, so that no write changes its size or blocks),
// each at the next offset and round again at the end, then one fdatasync.
class Floor {
 public:
  explicit Floor(size_t bytes) : dir_(make_data_dir()), block_(bytes, 'x') {
    write_zero_file(dir_, "FLOOR.DAT", kLogRoom);
    const std::string path = dir_ + "/FLOOR.DAT";
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path);
  }
  ~Floor() {
    ::close(fd_);
    std::filesystem::remove_all(dir_);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;
  // One overwrite and its fdatasync; false when either fails.
  bool commit() {
    ++block_[0];
    if (at_ + block_.size() > kLogRoom) at_ = 0;
    if (::pwrite(fd_, block_.data(), block_.size(), static_cast<off_t>(at_)) !=
            static_cast<ssize_t>(block_.size()) ||
        ::fdatasync(fd_) != 0) {
      return false;
    }
    at_ += block_.size();
    return true;
  }

 private:
  std::string dir_;
  std::vector<char> block_;
  int fd_ = -1;
  size_t at_ = 0;
};

// kDurableOps floor commits.
void BM_FloorOverwriteAndFdatasync(benchmark::State& state) {
  Floor floor(static_cast<size_t>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDurableOps; ++i) {
      if (!floor.commit()) {
        state.SkipWithError("write or fdatasync failed");
        break;
      }
    }
    const double s = seconds_between(start, std::chrono::steady_clock::now());
    state.SetIterationTime(s);
    seconds += s;
  }
  const double total = static_cast<double>(kDurableOps) * static_cast<double>(state.iterations());
  state.counters["ops"] = total;
  state.counters["per_op"] = seconds / total;
}

// The durable engine, SQLite's WAL and the 4 KiB floor in turn, one operation each
// (the order turning round from one operation to the next), so that the disk's slow and
// fast spells, which move the separate rows by 10 to 20% from run to run, fall on all
// three alike: kDurableOps inserts (kInsert) or deletes each, as the separate rows do
// them, and each phase's closing checkpoint timed with its system. Counters: engine,
// sqlite_wal and floor, the time per operation of each; engine_x_floor and
// engine_x_wal, the engine's time over theirs.
template <bool kInsert>
void BM_DurableInTurn(benchmark::State& state) {
  const std::vector<std::string>& keys = kInsert ? workload().inserts : workload().deletes;
  const size_t first = kInsert ? kKeys - kDurableOps : 0;
  double engine_s = 0, wal_s = 0, floor_s = 0;
  for (auto _ : state) {
    auto engine = std::make_unique<PagedDurable>();
    auto wal = std::make_unique<SqliteWal>();
    Floor floor(4096);
    engine->load(first == 0 ? kKeys : first);
    wal->load(first == 0 ? kKeys : first);
    double iteration = 0;
    auto timed = [&iteration](double& into, auto body) {
      const auto start = std::chrono::steady_clock::now();
      body();
      const double s = seconds_between(start, std::chrono::steady_clock::now());
      into += s;
      iteration += s;
    };
    for (size_t i = first; i < first + kDurableOps; ++i) {
      auto op = [&](auto& ix) {
        if (kInsert) {
          ix.insert(keys[i], recno_of(i));
        } else {
          ix.remove(keys[i]);
        }
      };
      for (size_t turn = 0; turn < 3; ++turn) {
        switch ((i + turn) % 3) {
          case 0:
            timed(engine_s, [&] { op(*engine); });
            break;
          case 1:
            timed(wal_s, [&] { op(*wal); });
            break;
          default:
            timed(floor_s, [&] {
              if (!floor.commit()) state.SkipWithError("write or fdatasync failed");
            });
        }
      }
    }
    timed(engine_s, [&] { engine->finish(); });
    timed(wal_s, [&] { wal->finish(); });
    state.SetIterationTime(iteration);
    const long left = kInsert ? kKeys : kKeys - kDurableOps;
    if (engine->walk() != left || wal->walk() != left) state.SkipWithError("keys lost");
  }
  const double total = static_cast<double>(kDurableOps) * static_cast<double>(state.iterations());
  state.counters["engine"] = engine_s / total;
  state.counters["sqlite_wal"] = wal_s / total;
  state.counters["floor"] = floor_s / total;
  state.counters["engine_x_floor"] = engine_s / floor_s;
  state.counters["engine_x_wal"] = engine_s / wal_s;
}

#define QUILLARY_BENCH(func, index, name) \
  BENCHMARK_TEMPLATE(func, index)->Name(name)->UseManualTime()->Unit(benchmark::kMillisecond)

QUILLARY_BENCH(BM_Insert, UncachedEngine, "Uncached_Insert/Engine");
QUILLARY_BENCH(BM_Find, UncachedEngine, "Uncached_Find/Engine");
QUILLARY_BENCH(BM_Delete, UncachedEngine, "Uncached_Delete/Engine");
QUILLARY_BENCH(BM_Walk, UncachedEngine, "Uncached_Walk/Engine");

QUILLARY_BENCH(BM_Insert, PagedFast, "Fast_Insert/Engine");
QUILLARY_BENCH(BM_Insert, SqliteExclusive, "Fast_Insert/SqliteExclusive");
QUILLARY_BENCH(BM_Insert, SqliteDefaultLocking, "Fast_Insert/SqliteDefaultLocking");
QUILLARY_BENCH(BM_Find, PagedFast, "Fast_Find/Engine");
QUILLARY_BENCH(BM_Find, SqliteExclusive, "Fast_Find/SqliteExclusive");
QUILLARY_BENCH(BM_Find, SqliteDefaultLocking, "Fast_Find/SqliteDefaultLocking");
QUILLARY_BENCH(BM_Delete, PagedFast, "Fast_Delete/Engine");
QUILLARY_BENCH(BM_Delete, SqliteExclusive, "Fast_Delete/SqliteExclusive");
QUILLARY_BENCH(BM_Delete, SqliteDefaultLocking, "Fast_Delete/SqliteDefaultLocking");
QUILLARY_BENCH(BM_Walk, PagedFast, "Fast_Walk/Engine");
QUILLARY_BENCH(BM_Walk, SqliteExclusive, "Fast_Walk/SqliteExclusive");
QUILLARY_BENCH(BM_Walk, SqliteDefaultLocking, "Fast_Walk/SqliteDefaultLocking");

BENCHMARK(BM_FloorOverwriteAndFdatasync)
    ->Name("Floor_OverwriteAndFdatasync")
    ->ArgName("bytes")
    ->Arg(4096)
    ->Arg(512)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_DurableInTurn, true)
    ->Name("DurableInTurn_Insert")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DurableInTurn, false)
    ->Name("DurableInTurn_Delete")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

QUILLARY_BENCH(BM_DurableInsert, PagedDurable, "Durable_Insert/Engine");
QUILLARY_BENCH(BM_DurableInsert, SqliteWal, "Durable_Insert/SqliteWal");
QUILLARY_BENCH(BM_DurableInsert, SqlitePersist, "Durable_Insert/SqlitePersist");
QUILLARY_BENCH(BM_Find, PagedDurable, "Durable_Find/Engine");
QUILLARY_BENCH(BM_Find, SqliteWal, "Durable_Find/SqliteWal");
QUILLARY_BENCH(BM_Find, SqlitePersist, "Durable_Find/SqlitePersist");
QUILLARY_BENCH(BM_DurableDelete, PagedDurable, "Durable_Delete/Engine");
QUILLARY_BENCH(BM_DurableDelete, SqliteWal, "Durable_Delete/SqliteWal");
QUILLARY_BENCH(BM_DurableDelete, SqlitePersist, "Durable_Delete/SqlitePersist");
QUILLARY_BENCH(BM_Walk, PagedDurable, "Durable_Walk/Engine");
QUILLARY_BENCH(BM_Walk, SqliteWal, "Durable_Walk/SqliteWal");
QUILLARY_BENCH(BM_Walk, SqlitePersist, "Durable_Walk/SqlitePersist");
QUILLARY_BENCH(BM_LongDurableInsert, PagedDurable, "Durable_Insert12000/Engine");
QUILLARY_BENCH(BM_LongDurableInsert, SqliteWal, "Durable_Insert12000/SqliteWal");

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
