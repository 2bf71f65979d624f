// The eight batch runs of the main menu at full capacity and at a quarter and a half of
// it, each against its floor: the least a program must do to read the same files, print
// the same bytes and make the same changes durable.
//
// Capacity: 6399 employees (record 1, the placeholder, and five records each: 31996
// master records, the most the master file reaches) with amounts in every quarter, and
// 32766 open transactions (records 2 to 32767, the most the transaction file holds)
// spread at random over the employees' quarters; the employer data file beside them.
// The argument fill is the percentage of both counts (25, 50, 100).
//
// The data files are built once per size through the data layer (direct records through
// a pager, the index through the engine, the transactions with encode_transaction, the
// employer data with write_employer_data) and checked with the index checker. Each
// iteration copies them into a fresh durable directory, makes it the current directory,
// starts a program state over a headless console the way start-up does (open_data_drive,
// read_employer_data) and times the run's function alone, called as the menu calls it,
// with the keys its screens ask for queued on the headless console. The printer is the
// real printer file LPT1.PRN in the run's directory.
//
// Counters (per run):
//   wall, cpu      the run's wall-clock and process CPU time (seconds);
//   syscalls       the system calls of the run: those of the data layer, counted by a
//                  FileSystem wrapper around PosixFileSystem, plus the printer's (open,
//                  write, close per line, its writes taken from /proc/self/io while the
//                  printer does not go through the FileSystem);
//   prn_sys        the printer's part of syscalls (while it is counted from /proc);
//   io_off         read and write calls in the /proc/self/io delta (syscr + syscw) that
//                  the counts do not explain: 0 when the counts are right;
//   fsyncs         fsync and fdatasync calls (files, directories, the log);
//   commits, checkpoints, pager_syncs, pager_writes, pager_reads
//                  the pager's own counts for the run (Pager::stats()): commits that
//                  wrote something (each one record appended to the log and one
//                  fdatasync), checkpoints (the data files written from the log and
//                  made durable), its syncs, its write calls and its chunk reads;
//   printed        bytes in LPT1.PRN;
//   history        bytes the run appended to the history QUILLR.LOG;
//   floor, floor_sys  the floor's time and system calls: read every data file the run
//                  opened whole, write the printed bytes in 64 KiB blocks, and for the
//                  runs that change data (posting, the reset) write the changed records
//                  once with the least durable commit (the old records to a journal +
//                  fsync, the new ones to each file + fsync, a file that went away
//                  unlinked + directory fsync, the journal header zeroed + fsync);
//   time_x, sys_x  wall / floor and syscalls / floor_sys.
//
// The label ends with a digest of the bytes the run leaves: the four data files and
// the printer file. Every iteration must leave the same bytes, and so must the same run
// with the pager's Durability::kNone (the records written straight into the files, no
// log), run once before the timed ones; the run must also leave no work in the log.
//
// The files are made under $QUILLARY_BENCH_DIR, or else under bench-data/ next to the
// executable: keep that on a real disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/drive_start_up.h"
#include "app/fatal.h"
#include "app/state.h"
#include "bench_files.h"
#include "data/employer_file.h"
#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/payroll_files.h"
#include "data/record_file.h"
#include "data/transaction_file.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "reports/name_listing.h"
#include "reports/posting.h"
#include "reports/quarterly_forms.h"
#include "reports/quarterly_register.h"
#include "reports/transaction_register.h"
#include "reports/w2_forms.h"
#include "reports/w2_register.h"
#include "reports/ytd_reset.h"
#include "testing/fixed_clock.h"
#include "testing/headless.h"

namespace {

using namespace quillary;

constexpr int kFullEmployees = 6399;                    // 1 + 5 * 6399 = 31996 records
constexpr int kFullTransactions = kTransMaxRecord - 1;  // records 2 to 32767
constexpr size_t kPrintBlock = 64 << 10;
const char* const kDataFiles[] = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN", "QUILLNAM.DTA"};
const char* const kPrinterFile = "LPT1.PRN";

static_assert(1 + 5 * kFullEmployees <= kMasterAdditionLimit + 1);
static_assert(1 + 5 * (kFullEmployees + 1) > kMasterAdditionLimit + 1);

struct Size {
  int employees, transactions;
};

Size size_for(int fill) {
  return {kFullEmployees * fill / 100, kFullTransactions * fill / 100};
}

std::string file_bytes(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

Amounts quarter_amounts(int e, int q) {
  Amounts a;
  a.regular_pay = 2500.0 * q + e % 97;
  a.premium_pay = 120.5 + q;
  a.fica = 0.0765 * (a.regular_pay + a.premium_pay);
  a.federal_wh = 310.25;
  a.state_wh = 95.5;
  a.local_wh = 22.75;
  a.deduction_1 = 15;
  a.deduction_2 = 7.5;
  a.deduction_3 = 3.25;
  a.net_pay = a.regular_pay + a.premium_pay - a.fica - a.federal_wh - a.state_wh - a.local_wh -
              a.deduction_1 - a.deduction_2 - a.deduction_3;
  return a;
}

// Writes the data files of a master file with `size.employees` employees and a
// transaction file with `size.transactions` open transactions into dir, and the
// employer data file.
void build_files(const std::string& dir, Size size) {
  bench::PayrollContents contents;
  contents.employees = size.employees;
  contents.transactions = size.transactions;
  contents.seed = 20261223;
  contents.quarter = quarter_amounts;
  contents.transaction = [](TransactionRecord& tr, int t, int e, int q) {
    static_cast<Amounts&>(tr) = quarter_amounts(e, q);
    tr.regular_pay = 500 + t % 100;
  };
  bench::build_payroll_files(dir, contents);

  PosixFileSystem fs;
  FixedClock clock;
  PayrollFiles files{fs, clock};
  files.employer_file_name = dir + "/QUILLNAM.DTA";
  EmployerData& e = files.employer;
  e.federal_id = "11-1111111";
  e.state_wh_id = "WH1";
  e.state_ut_id = "UT1";
  e.state_maximum = 7000;
  e.local_wh_id = "LW1";
  e.fica_maximum = 45000;
  e.state_name = "STATE";
  e.locality_name = "CITY";
  e.employer_name = "ACME TOOL CO";
  e.employer_address = "1 MAIN ST";
  e.employer_city_state_zip = "SPRINGFIELD IL 62701";
  write_employer_data(files);
}

// The data files of one size, built once for the whole run and removed at its end.
class Template : public bench::TemplateFiles {
 public:
  explicit Template(Size size)
      : TemplateFiles("batch", {std::begin(kDataFiles), std::end(kDataFiles)},
                      [size](const std::string& dir) { build_files(dir, size); }),
        size_(size) {}
  Size size() const { return size_; }

 private:
  Size size_;
};

const Template& files(int fill) {
  static std::map<int, std::unique_ptr<Template>> built;
  std::unique_ptr<Template>& t = built[fill];
  if (!t) t = std::make_unique<Template>(size_for(fill));
  return *t;
}

struct SyscallCounts {
  long calls = 0;   // every system call
  long reads = 0;   // read and pread (the syscr of /proc/self/io)
  long writes = 0;  // write and pwrite (syscw)
  long fsyncs = 0;
};

// PosixFileSystem with a count of the system calls each operation makes (as
// file_system.cc makes them on a regular file: a whole pread is one call, a short one
// two, the second finding the end) and the names of the files opened.
class CountingFileSystem : public FileSystem {
 public:
  SyscallCounts counts;
  std::set<std::string> opened;

  int open_rw(const std::string& path, int* fd) override {
    counts.calls += 2;  // open, fstat (and fchmod of a file readable by others)
    const int err = posix_.open_rw(path, fd);
    if (err == 0) opened.insert(base_name(path));
    return err;
  }
  int open_read(const std::string& path, int* fd) override {
    counts.calls += 1;
    const int err = posix_.open_read(path, fd);
    if (err == 0) opened.insert(base_name(path));
    return err;
  }
  int open_append(const std::string& path, int* fd) override {
    counts.calls += 1;
    const int err = posix_.open_append(path, fd);
    if (err == 0) opened.insert(base_name(path));
    return err;
  }
  int append(int fd, const void* buf, size_t n) override {
    const long calls = n > 0 ? 1 : 0;
    counts.calls += calls;
    counts.writes += calls;
    return posix_.append(fd, buf, n);
  }
  int close(int fd) override {
    counts.calls += 1;
    return posix_.close(fd);
  }
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override {
    const int err = posix_.pread(fd, buf, n, offset, got);
    long calls = 0;
    if (err != 0) {
      calls = 1;
    } else if (n > 0) {
      calls = (*got == n || *got == 0) ? 1 : 2;
    }
    counts.calls += calls;
    counts.reads += calls;
    return err;
  }
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    const long calls = n > 0 ? 1 : 0;
    counts.calls += calls;
    counts.writes += calls;
    return posix_.pwrite(fd, buf, n, offset);
  }
  int file_size(int fd, off_t* size) override {
    counts.calls += 1;
    return posix_.file_size(fd, size);
  }
  int file_version(int fd, uint64_t* version) override {
    counts.calls += 1;
    return posix_.file_version(fd, version);
  }
  int file_state(int fd, uint64_t* version, off_t* size) override {
    counts.calls += 1;
    return posix_.file_state(fd, version, size);
  }
  int read_file(const std::string& path, std::string* contents) override {
    const int err = posix_.read_file(path, contents);
    counts.calls += 1;  // open
    if (err == 0) {
      opened.insert(base_name(path));
      const long reads = static_cast<long>(contents->size() / 4096) + 1;
      counts.reads += reads;
      counts.calls += reads + 1;  // the reads up to the end, close
    }
    return err;
  }
  int replace_file(const std::string& path, std::string_view contents) override {
    // open, pwrite, fsync, close, rename; open, fsync, close of the directory.
    const long writes = contents.empty() ? 0 : 1;
    counts.calls += 7 + writes;
    counts.writes += writes;
    counts.fsyncs += 2;
    return posix_.replace_file(path, contents);
  }
  int remove_file(const std::string& path) override {
    counts.calls += 1;
    return posix_.remove_file(path);
  }
  bool directory_exists(const std::string& path) override {
    counts.calls += 1;
    return posix_.directory_exists(path);
  }
  bool file_exists(const std::string& path) override {
    counts.calls += 1;
    return posix_.file_exists(path);
  }
  int sync(int fd) override {
    counts.calls += 1;
    counts.fsyncs += 1;
    return posix_.sync(fd);
  }
  int sync_data(int fd) override {
    counts.calls += 1;
    counts.fsyncs += 1;
    return posix_.sync_data(fd);
  }
  int sync_directory(const std::string& path) override {
    counts.calls += 3;  // open, fsync, close
    counts.fsyncs += 1;
    return posix_.sync_directory(path);
  }
  int truncate(int fd, off_t length) override {
    counts.calls += 1;
    return posix_.truncate(fd, length);
  }
  int lock(const std::string& path, bool exclusive, int* fd) override {
    counts.calls += 2;  // open, flock
    return posix_.lock(path, exclusive, fd);
  }
  int lock_open_file(int fd) override {
    counts.calls += 1;  // flock
    return posix_.lock_open_file(fd);
  }
  int create_new_file(const std::string& path, int* fd) override {
    counts.calls += 1;  // open
    const int err = posix_.create_new_file(path, fd);
    if (err == 0) opened.insert(base_name(path));
    return err;
  }
  int entry_kind(const std::string& path, EntryKind* kind) override {
    counts.calls += 1;  // lstat
    return posix_.entry_kind(path, kind);
  }
  int file_id(const std::string& path, FileId* id) override {
    counts.calls += 1;  // stat
    return posix_.file_id(path, id);
  }
  int make_directory(const std::string& path) override {
    counts.calls += 1;
    return posix_.make_directory(path);
  }
  int list_directory(const std::string& path, std::vector<std::string>* names) override {
    counts.calls += 3;  // open, getdents, close
    return posix_.list_directory(path, names);
  }
  int rename(const std::string& from, const std::string& to) override {
    counts.calls += 1;
    return posix_.rename(from, to);
  }
  int remove_directory(const std::string& path) override {
    counts.calls += 1;
    return posix_.remove_directory(path);
  }

 private:
  PosixFileSystem posix_;
};

// The printer file; through the counting file system once the printer takes one.
template <class P = FilePrinter>
std::unique_ptr<Printer> make_printer(FileSystem& fs, bool* through_fs) {
  *through_fs = true;
  if constexpr (std::is_constructible_v<P, FileSystem&, std::string>) {
    return std::make_unique<P>(fs, kPrinterFile);
  } else if constexpr (std::is_constructible_v<P, std::string, FileSystem&>) {
    return std::make_unique<P>(kPrinterFile, fs);
  } else if constexpr (std::is_constructible_v<P, FileSystem&>) {
    return std::make_unique<P>(fs);
  } else {
    *through_fs = false;
    return std::make_unique<P>(kPrinterFile);
  }
}

struct ProcIo {
  long syscr = 0, syscw = 0;
};

// The process's read and write call counts. Reading them is itself one read call.
ProcIo proc_io() {
  char buf[1024];
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("/proc/self/io");
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) throw std::runtime_error("/proc/self/io");
  buf[n] = '\0';
  ProcIo io;
  if (const char* r = strstr(buf, "syscr: ")) io.syscr = atol(r + 7);
  if (const char* w = strstr(buf, "syscw: ")) io.syscw = atol(w + 7);
  return io;
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One batch run: its menu choice, its function and the keys its screens ask for before
// the master files are opened.
struct BatchRun {
  const char* name;
  int choice;
  std::function<void(State&)> run;
  std::string keys;
  bool opens_master;
  bool changes_data;
};

const std::vector<BatchRun>& batch_runs() {
  static const std::vector<BatchRun> runs = {
      {"trans_register", 2, [](State& s) { print_transaction_register(s.store, s.print, s); }, "",
       false, false},
      {"posting", 4, [](State& s) { post_transactions(s.store, s.print, s); }, "12-31-2026\r", true,
       true},
      // The same without the history's entries, for what the history costs.
      {"posting_without_history", 4,
       [](State& s) {
         s.history.set_enabled(false);
         post_transactions(s.store, s.print, s);
       },
       "12-31-2026\r", true, true},
      {"name_listing", 6, [](State& s) { print_name_listing(s.store, s.print, s); }, "", true,
       false},
      {"quarterly_register", 8, [](State& s) { print_quarterly_register(s.store, s.print, s); },
       "4\r12-31-2026\r\r", true, false},
      {"quarterly_forms", 9, [](State& s) { print_quarterly_forms(s.store, s.print, s); },
       "\r4\r12-31-2026\r\r", true, false},
      {"w2_register", 10, [](State& s) { print_w2_register(s.store, s.print, s); }, "", true,
       false},
      {"w2_forms", 11, [](State& s) { print_w2_forms(s.store, s.print, s); }, "\r", true, false},
      {"ytd_reset", 12, [](State& s) { reset_year_to_date(s.store, s); }, "Y\r", true, true},
  };
  return runs;
}

// A stretch of bytes of one file.
struct Stretch {
  std::string file;
  off_t offset;
  std::string bytes;
};

struct FileChanges {
  std::vector<Stretch> old_records;  // the changed records' old bytes, for the journal
  std::vector<Stretch> writes;       // their new bytes, gaps below 64 KiB filled in
  std::vector<std::string> removed;
};

// Appends bytes at offset to the last stretch when it is of the same file and ends no
// more than max_gap bytes before offset (the gap filled from file_bytes), else starts a
// new one.
void add_stretch(std::vector<Stretch>& list, const std::string& file, off_t offset,
                 const std::string& bytes, const std::string& file_bytes, size_t max_gap) {
  if (!list.empty() && list.back().file == file) {
    Stretch& last = list.back();
    const off_t end = last.offset + static_cast<off_t>(last.bytes.size());
    if (offset >= end && static_cast<size_t>(offset - end) <= max_gap) {
      last.bytes += file_bytes.substr(static_cast<size_t>(end), static_cast<size_t>(offset - end));
      last.bytes += bytes;
      return;
    }
  }
  list.push_back({file, offset, bytes});
}

size_t record_length(const std::string& name) {
  if (name == "QUILLRX.IDX") return kIndexNodeSize;
  if (name == "QUILLR.DAT") return kMasterRecordLength;
  if (name == "QUILLRTN.TRN") return kTransRecordLength;
  return 1;
}

// The records of the data files in `run` that differ from those in `original`: their old
// bytes in runs of adjacent records, their new bytes in stretches that take in gaps of
// unchanged records below 64 KiB (one write is cheaper than two); and the data files
// that are gone.
FileChanges changed_records(const std::string& original, const std::string& run) {
  FileChanges out;
  for (const char* name : kDataFiles) {
    const std::string before = file_bytes(original + "/" + name);
    if (!std::filesystem::exists(run + "/" + name)) {
      out.removed.push_back(name);
      continue;
    }
    const std::string after = file_bytes(run + "/" + name);
    const size_t len = record_length(name);
    const size_t records = (std::max(before.size(), after.size()) + len - 1) / len;
    auto record = [&](const std::string& bytes, size_t r) {
      return r * len < bytes.size() ? bytes.substr(r * len, len) : std::string();
    };
    for (size_t r = 0; r < records; ++r) {
      if (record(before, r) == record(after, r)) continue;
      const off_t offset = static_cast<off_t>(r * len);
      add_stretch(out.old_records, name, offset, record(before, r), before, 0);
      add_stretch(out.writes, name, offset, record(after, r), after, kPrintBlock);
    }
  }
  return out;
}

// The floor's system calls, made directly.
class Floor {
 public:
  long calls = 0;

  int open(const std::string& path, int flags) {
    ++calls;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("floor: open " + path);
    return fd;
  }
  void close(int fd) {
    ++calls;
    ::close(fd);
  }
  void write_all(int fd, const char* data, size_t n, off_t offset) {
    while (n > 0) {
      ++calls;
      const ssize_t w = ::pwrite(fd, data, n, offset);
      if (w <= 0) throw std::runtime_error("floor: pwrite");
      data += w;
      n -= static_cast<size_t>(w);
      offset += w;
    }
  }
  void sync(int fd) {
    ++calls;
    if (::fsync(fd) != 0) throw std::runtime_error("floor: fsync");
  }

  // Reads the file whole into buf.
  void read_whole(const std::string& path, std::string& buf) {
    const int fd = open(path, O_RDONLY);
    buf.resize(std::filesystem::file_size(path) + 1);
    size_t done = 0;
    for (;;) {
      ++calls;
      const ssize_t r = ::pread(fd, buf.data() + done, buf.size() - done, static_cast<off_t>(done));
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    close(fd);
  }

  void print(const std::string& path, const std::string& bytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC);
    for (size_t at = 0; at < bytes.size(); at += kPrintBlock) {
      write_all(fd, bytes.data() + at, std::min(kPrintBlock, bytes.size() - at),
                static_cast<off_t>(at));
    }
    close(fd);
  }

  // The old records to the journal and its fsync; the new records to each file and its
  // fsync; removals and a directory fsync; the journal's header zeroed and its fsync.
  void commit(const std::string& dir, const FileChanges& c) {
    std::string journal(512, '\1');
    for (const Stretch& old : c.old_records) journal += old.bytes;
    const int jfd = open(dir + "/FLOOR.JNL", O_RDWR | O_CREAT | O_TRUNC);
    write_all(jfd, journal.data(), journal.size(), 0);
    sync(jfd);
    for (size_t i = 0; i < c.writes.size();) {
      const std::string& name = c.writes[i].file;
      const int fd = open(dir + "/" + name, O_WRONLY);
      for (; i < c.writes.size() && c.writes[i].file == name; ++i) {
        write_all(fd, c.writes[i].bytes.data(), c.writes[i].bytes.size(), c.writes[i].offset);
      }
      sync(fd);
      close(fd);
    }
    if (!c.removed.empty()) {
      for (const std::string& name : c.removed) {
        ++calls;
        ::unlink((dir + "/" + name).c_str());
      }
      const int dfd = open(dir, O_RDONLY | O_DIRECTORY);
      sync(dfd);
      close(dfd);
    }
    const std::string zero(512, '\0');
    write_all(jfd, zero.data(), zero.size(), 0);
    sync(jfd);
    close(jfd);
  }
};

struct Totals {
  double wall = 0, cpu = 0, floor = 0;
  long syscalls = 0, printer_syscalls = 0, fsyncs = 0, printed = 0, floor_syscalls = 0, io_off = 0;
  long history = 0;
  PagerStats pager;
  bool printer_through_fs = false;
  uint64_t digest = 0;  // of the bytes the iterations left (all the same)
};

// The floor of a run in dir that opened the data files `opened` and printed `printed`:
// timed and counted into total.
void measure_floor(benchmark::State& state, const Template& tmpl, const BatchRun& batch,
                   const std::string& dir, const std::set<std::string>& opened,
                   const std::string& printed, Totals& total) {
  std::vector<std::string> inputs;
  for (const char* name : kDataFiles) {
    if (opened.count(name) != 0) inputs.push_back(tmpl.dir() + "/" + name);
  }
  FileChanges changes;
  if (batch.changes_data) {
    changes = changed_records(tmpl.dir(), dir);
    if (changes.writes.empty()) state.SkipWithError("the run changed nothing");
  }

  Floor floor;
  std::string buf;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : inputs) floor.read_whole(path, buf);
  floor.print(dir + "/FLOOR.PRN", printed);
  if (batch.changes_data) floor.commit(dir, changes);
  total.floor += since(start);
  total.floor_syscalls += floor.calls;
}

// A program state in the current directory as start-up leaves it (open_data_drive,
// read_employer_data), with the keys of the run's screens queued.
struct Session {
  HeadlessBackend backend;
  Console con{backend};
  FixedClock clock;
  std::unique_ptr<Printer> printer;
  std::optional<State> s;

  Session(benchmark::State& state, FileSystem& fs, const Template& tmpl, const BatchRun& batch,
          Pager::Durability durability, bool* printer_through_fs)
      : printer(make_printer(fs, printer_through_fs)) {
    s.emplace(con, *printer, clock, fs);
    // The backup before posting and the reset is measured on its own (backup_bench).
    s->backup_before_changes = false;
    open_data_drive(*s);
    s->pager.set_durability(durability);
    if (!read_employer_data(*s)) state.SkipWithError("no employer data");
    backend.type(batch.keys);
    // The capacity warning of a master file above 30000 records.
    if (batch.opens_master && 1 + 5 * tmpl.size().employees > kMasterWarningLevel) {
      backend.key(" ");
    }
  }
  // The run's function as the menu calls it, and the printer's final flush: the
  // printer's status.
  int run(benchmark::State& state, const BatchRun& batch) {
    try {
      batch.run(*s);
    } catch (const BackToMenu&) {
      close_all_files(*s);
      state.SkipWithError("the run went back to the menu");
    }
    return printer->flush();
  }
};

// FNV-1a over the bytes a run left in the current directory: each data file (its name
// and its bytes, or a mark that it is gone) and the printer file.
uint64_t digest_of_files() {
  uint64_t h = 14695981039346656037ull;
  auto add = [&h](const std::string& bytes) {
    for (const char c : bytes) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
  };
  std::vector<std::string> names(std::begin(kDataFiles), std::end(kDataFiles));
  names.push_back(kPrinterFile);
  for (const std::string& name : names) {
    add(name);
    add(std::filesystem::exists(name) ? "=" + file_bytes(name) : std::string("-"));
  }
  return h;
}

// Whether the run left work in the log that a recovery would still apply (it must not:
// the end of every run checkpoints).
bool work_left_in_log() {
  PosixFileSystem fs;
  bool waits = true;
  const std::vector<std::string> names(std::begin(kDataFiles), std::end(kDataFiles));
  return work_waits(fs, ".", names, &waits) != 0 || waits;
}

// The digest of what the run leaves when the pager writes the records straight into
// the files (Durability::kNone), once per run and size.
uint64_t reference_digest(benchmark::State& state, const Template& tmpl, const BatchRun& batch) {
  static std::map<std::pair<std::string, int>, uint64_t> known;
  const auto key = std::make_pair(std::string(batch.name), static_cast<int>(state.range(0)));
  if (const auto it = known.find(key); it != known.end()) return it->second;
  const std::string dir = tmpl.copy();
  uint64_t digest = 0;
  {
    bench::InDirectory in{dir};
    PosixFileSystem fs;
    bool through_fs = false;
    Session session(state, fs, tmpl, batch, Pager::Durability::kNone, &through_fs);
    if (session.run(state, batch) != 0) state.SkipWithError("printer failed");
    session.s.reset();
    digest = digest_of_files();
  }
  std::filesystem::remove_all(dir);
  known[key] = digest;
  return digest;
}

// One iteration in dir, a fresh copy of the files (the current directory): the run,
// timed and counted, its bytes checked, then its floor. The benchmark's timer is paused
// on entry and on return.
void measure(benchmark::State& state, const Template& tmpl, const BatchRun& batch,
             const std::string& dir, long io_overhead, Totals& total) {
  CountingFileSystem fs;
  Session session(state, fs, tmpl, batch, Pager::Durability::kDurable, &total.printer_through_fs);
  fs.counts = {};
  fs.opened.clear();
  const PagerStats pager_before = session.s->pager.stats();
  // The live history and the closed years (the reset closes one).
  const auto history_size = [] {
    long bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      if (entry.path().filename().string().rfind(kHistoryFileName, 0) == 0) {
        bytes += static_cast<long>(entry.file_size());
      }
    }
    return bytes;
  };
  const long history_before = history_size();
  state.ResumeTiming();

  const ProcIo io_before = proc_io();
  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const int printer_status = session.run(state, batch);
  const double wall = since(start);
  const double cpu = cpu_seconds() - cpu_start;
  const ProcIo io_after = proc_io();

  state.PauseTiming();
  state.SetIterationTime(wall);
  if (printer_status != 0) state.SkipWithError("printer failed");
  if (session.backend.keys_left() != 0) state.SkipWithError("the run did not read every key");
  const long syscr = io_after.syscr - io_before.syscr - io_overhead;
  const long syscw = io_after.syscw - io_before.syscw;
  const long printer_writes = total.printer_through_fs ? 0 : syscw - fs.counts.writes;
  // The printer opens, writes and closes the file for each line.
  const long printer_syscalls = 3 * printer_writes;
  total.wall += wall;
  total.cpu += cpu;
  total.syscalls += fs.counts.calls + printer_syscalls;
  total.printer_syscalls += printer_syscalls;
  total.fsyncs += fs.counts.fsyncs;
  total.io_off += (syscr + syscw) - (fs.counts.reads + fs.counts.writes + printer_writes);
  const PagerStats& pager = session.s->pager.stats();
  total.pager.reads += pager.reads - pager_before.reads;
  total.pager.writes += pager.writes - pager_before.writes;
  total.pager.syncs += pager.syncs - pager_before.syncs;
  total.pager.commits += pager.commits - pager_before.commits;
  total.pager.checkpoints += pager.checkpoints - pager_before.checkpoints;

  if (work_left_in_log()) state.SkipWithError("the run left work in the log");
  const uint64_t digest = digest_of_files();
  if (digest != reference_digest(state, tmpl, batch)) {
    state.SkipWithError("the run left other bytes than with the records written straight");
  }
  if (total.digest != 0 && digest != total.digest) {
    state.SkipWithError("two iterations left different bytes");
  }
  total.digest = digest;

  const std::string printed = file_bytes(kPrinterFile);
  total.printed += static_cast<long>(printed.size());
  total.history += history_size() - history_before;
  measure_floor(state, tmpl, batch, dir, fs.opened, printed, total);
}

void set_counters(benchmark::State& state, const Totals& total) {
  using benchmark::Counter;
  auto avg = [](double v) { return Counter(v, Counter::kAvgIterations); };
  auto avg_count = [&avg](long n) { return avg(static_cast<double>(n)); };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  state.counters["wall"] = avg(total.wall);
  state.counters["cpu"] = avg(total.cpu);
  state.counters["syscalls"] = avg_count(total.syscalls);
  if (!total.printer_through_fs) state.counters["prn_sys"] = avg_count(total.printer_syscalls);
  state.counters["io_off"] = avg_count(total.io_off);
  state.counters["fsyncs"] = avg_count(total.fsyncs);
  state.counters["commits"] = avg_count(total.pager.commits);
  state.counters["checkpoints"] = avg_count(total.pager.checkpoints);
  state.counters["pager_syncs"] = avg_count(total.pager.syncs);
  state.counters["pager_writes"] = avg_count(total.pager.writes);
  state.counters["pager_reads"] = avg_count(total.pager.reads);
  state.counters["printed"] = avg_count(total.printed);
  state.counters["history"] = avg_count(total.history);
  state.counters["floor"] = avg(total.floor);
  state.counters["floor_sys"] = avg_count(total.floor_syscalls);
  state.counters["time_x"] = ratio(total.wall, total.floor);
  state.counters["sys_x"] =
      ratio(static_cast<double>(total.syscalls), static_cast<double>(total.floor_syscalls));
  char digest[40];
  std::snprintf(digest, sizeof digest, "; bytes %016" PRIx64, total.digest);
  state.SetLabel(std::string(total.printer_through_fs ? "printer via FileSystem"
                                                      : "printer counted from /proc") +
                 digest);
}

void BM_Batch(benchmark::State& state, const BatchRun& batch) {
  const Template& tmpl = files(static_cast<int>(state.range(0)));
  // Reading /proc/self/io costs read calls of its own: measured once.
  const ProcIo a = proc_io();
  const ProcIo b = proc_io();
  const long io_overhead = (b.syscr - a.syscr) + (b.syscw - a.syscw);

  Totals total;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = tmpl.copy();
    {
      bench::InDirectory in{dir};
      measure(state, tmpl, batch, dir, io_overhead, total);
    }
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  set_counters(state, total);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const BatchRun& batch : batch_runs()) {
    benchmark::RegisterBenchmark((std::string("Batch/") + batch.name).c_str(), BM_Batch, batch)
        ->ArgName("fill")
        ->Arg(25)
        ->Arg(50)
        ->Arg(100)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::AddCustomContext("data_dir", bench::data_root());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
