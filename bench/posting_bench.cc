// Posting (main-menu choice 4) at full capacity: 6400 employees (32000 master records,
// their 32000 index keys) and 32766 open transactions, the most the transaction file
// holds, spread at random over the employees' quarter records.
//
// The data files are built once, straight into real files (direct records through a
// pager, the index through the engine, the transactions with encode_transaction), and
// checked with the index checker. Each iteration copies them into a fresh directory
// (made durable, as a previous run would have left them), makes it the current
// directory, starts a program state over a headless console the way start-up does
// (open_data_drive: lock and recovery) and times post_transactions alone: the date of
// report is typed, the capacity warning answered, every transaction posted, the payroll
// journal printed, the transaction file deleted at the end.
//
// Arguments: posting_group_bytes (the posting commits whenever that many bytes of
// records have changed), printer (1 the real printer file LPT1.PRN, opened for each
// line; 0 a printer that keeps the bytes in memory) and durable (1 the pager's commit
// protocol with its fsyncs, as the program runs; 0 Durability::kNone, no journal and
// no fsync), to show where the time goes.
//
// Counters: per_txn is the time per transaction; syncs, commits, reads and writes are
// the pager's counts for the whole run (reads: chunks read into its cache; writes:
// runs of records and rollback-journal writes).
//
// The files are made under $QUILLARY_BENCH_DIR, or else under bench-data/ next to the
// executable: keep that on a real disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/fatal.h"
#include "app/state.h"
#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "data/transaction_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "reports/posting.h"
#include "testing/capture_printer.h"
#include "testing/fixed_clock.h"
#include "testing/headless.h"

namespace {

using namespace quillary;

constexpr int kEmployees = 6400;
constexpr int kTransactions = kTransMaxRecord - 1;  // records 2 to 32767
const char* const kDataFiles[] = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN"};

std::string data_root() {
  if (const char* dir = getenv("QUILLARY_BENCH_DIR"); dir != nullptr && *dir != '\0') return dir;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-data").string();
}

std::string make_data_dir(const char* what) {
  const std::string root = data_root();
  std::filesystem::create_directories(root);
  std::string tmpl = root + "/" + what + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp in " + root);
  return tmpl;
}

std::string employee_number(int e) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {digits[e / 36 / 36 % 36], digits[e / 36 % 36], digits[e % 36]};
}

void sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("fsync " + path);
  ::close(fd);
}

// Writes the data files of a full master file and transaction file into dir.
void build_files(const std::string& dir) {
  PosixFileSystem fs;
  Pager pager{fs};
  pager.set_durability(Pager::Durability::kNone);
  RecordFile index_file{pager, kIndexNodeSize};
  RecordFile master{pager, kMasterRecordLength};
  RecordFile trans{pager, kTransRecordLength};
  index_file.open(dir + "/QUILLRX.IDX");
  master.open(dir + "/QUILLR.DAT");
  trans.open(dir + "/QUILLRTN.TRN");
  FixedClock clock;
  KeyedIndex index{index_file, clock};

  std::mt19937 rng(20261230);
  std::vector<int> order(kEmployees);
  for (int e = 0; e < kEmployees; ++e) order[e] = e;
  std::shuffle(order.begin(), order.end(), rng);

  // Employees are added in random order of their numbers, name record first, as the
  // new-employee screen does; record 1 is the placeholder.
  int recno = 1;
  auto add = [&](const std::string& key, const uint8_t* record, size_t n) {
    master.write(++recno, record, n);
    if (index_insert(index, key, recno)) throw std::runtime_error("duplicate key " + key);
  };
  for (int e : order) {
    const std::string number = employee_number(e);
    MasterRecord m;
    m.master_key = number + "!";
    m.ssn = "123-45-" + std::to_string(1000 + e % 9000);
    m.employee_name = "EMPLOYEE " + number;
    m.employee_address = std::to_string(e + 1) + " MAIN ST";
    m.employee_city_state_zip = "SPRINGFIELD IL 62701";
    uint8_t record[kMasterRecordLength] = {};
    encode_name_record(m, record);
    add(m.master_key, record, kNameRecordWritten);
    for (int q = 1; q <= 4; ++q) {
      m.master_key = number + std::to_string(q);
      m.regular_pay = 1000.0 * q;
      m.net_pay = 800.0 * q;
      encode_quarter_record(m, record);
      add(m.master_key, record, kMasterRecordLength);
    }
  }

  std::uniform_int_distribution<int> employee(0, kEmployees - 1);
  std::uniform_int_distribution<int> quarter(1, 4);
  for (int t = 1; t <= kTransactions; ++t) {
    TransactionRecord tr;
    tr.trans_key = employee_number(employee(rng)) + std::to_string(quarter(rng));
    tr.regular_pay = 500 + t % 100;
    tr.premium_pay = t % 7;
    tr.fica = 35.25;
    tr.federal_wh = 60;
    tr.net_pay = tr.regular_pay + tr.premium_pay - tr.fica - tr.federal_wh;
    tr.posted_flag = " ";
    tr.reference = "R" + std::to_string(t % 100000);
    uint8_t record[kTransRecordLength] = {};
    encode_transaction(tr, record);
    trans.write(t + 1, record);
  }
  index_close(index);
  master.close();
  trans.close();
  pager.commit();
}

// The data files, built once for the whole run and removed at its end.
class Template {
 public:
  Template() : dir_(make_data_dir("posting-template")) {
    build_files(dir_);
    std::ostringstream report;
    if (check_data_directory(dir_, false, report) != 0) {
      throw std::runtime_error("index check of the built files failed:\n" + report.str());
    }
  }
  ~Template() { std::filesystem::remove_all(dir_); }
  // A fresh, durable copy in a new directory.
  std::string copy() const {
    const std::string dir = make_data_dir("posting-run");
    for (const char* name : kDataFiles) {
      std::filesystem::copy_file(dir_ + "/" + name, dir + "/" + name);
      sync_path(dir + "/" + name, O_RDONLY);
    }
    sync_path(dir, O_RDONLY | O_DIRECTORY);
    return dir;
  }

 private:
  std::string dir_;
};

const Template& files() {
  static const Template t;
  return t;
}

// Runs in dir as its current directory for its lifetime.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

void BM_Posting(benchmark::State& state) {
  const long group_bytes = state.range(0);
  const bool file_printer = state.range(1) != 0;
  const bool durable = state.range(2) != 0;
  PagerStats total;
  double seconds_total = 0;
  for (auto _ : state) {
    const std::string dir = files().copy();
    {
      InDirectory in{dir};
      HeadlessBackend backend;
      Console con{backend};
      PosixFileSystem fs;
      std::unique_ptr<Printer> printer;
      if (file_printer) {
        printer = std::make_unique<FilePrinter>(fs, "LPT1.PRN");
      } else {
        printer = std::make_unique<CapturePrinter>();
      }
      FixedClock clock;
      State s{con, *printer, clock, fs};
      s.posting_group_bytes = group_bytes;
      s.employer.employer_name = "ACME TOOL CO";
      open_data_drive(s);
      if (!durable) s.pager.set_durability(Pager::Durability::kNone);
      backend.type("12-31-2026");
      backend.key(keys::kEnter);
      backend.key(" ");  // the capacity warning of a master file above 30000 records

      const PagerStats before = s.pager.stats();
      const auto start = std::chrono::steady_clock::now();
      post_transactions(s, s.print);
      const int printed = printer->end_of_run();
      const auto end = std::chrono::steady_clock::now();
      const PagerStats after = s.pager.stats();

      const double seconds = std::chrono::duration<double>(end - start).count();
      state.SetIterationTime(seconds);
      seconds_total += seconds;
      total.reads += after.reads - before.reads;
      total.writes += after.writes - before.writes;
      total.syncs += after.syncs - before.syncs;
      total.commits += after.commits - before.commits;
      if (printed != 0) state.SkipWithError("printer failed");
      if (backend.keys_left() != 0) state.SkipWithError("posting did not read every key");
      if (std::filesystem::exists("QUILLRTN.TRN")) state.SkipWithError("transactions left open");
    }
    std::filesystem::remove_all(dir);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["per_txn"] = seconds_total / runs / kTransactions;
  state.counters["syncs"] = static_cast<double>(total.syncs) / runs;
  state.counters["commits"] = static_cast<double>(total.commits) / runs;
  state.counters["reads"] = static_cast<double>(total.reads) / runs;
  state.counters["writes"] = static_cast<double>(total.writes) / runs;
}

BENCHMARK(BM_Posting)
    ->ArgNames({"group_bytes", "printer", "durable"})
    ->Args({1 << 20, 1, 1})
    ->Args({64 << 10, 1, 1})
    ->Args({16 << 20, 1, 1})
    ->Args({1 << 20, 0, 1})
    ->Args({1 << 20, 1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("data_dir", data_root());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
