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
// records have changed), printer (1 the real printer file LPT1.PRN, written in
// blocks; 0 a printer that keeps the bytes in memory), durable (1 the pager's commit
// protocol, as the program runs: each commit one record appended to the log QUILLR.WAL
// and one fdatasync, the data files written and fsynced at checkpoints; 0
// Durability::kNone, no log and no sync) and log (0 a data drive without a log, as the
// copies of the other benchmarks are: the first commit makes the log and every commit
// that passes its room grows it; 1 the log an earlier posting of the same files left,
// its room already written), to show where the time goes.
//
// Counters: per_txn is the time per transaction; syncs, commits, checkpoints, reads and
// writes are the pager's counts for the whole run (syncs: fsync and fdatasync of the
// log, of the data files at checkpoints and of the directory; reads: chunks read into
// its cache; writes: log records, the zeros of the log's room, and runs of records at
// checkpoints).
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

#include "app/drive_start_up.h"
#include "app/fatal.h"
#include "app/state.h"
#include "bench_files.h"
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

// A program state over a headless console in the current directory, as start-up leaves
// it, with the keys of posting's screens queued.
struct Session {
  HeadlessBackend backend;
  Console con{backend};
  PosixFileSystem fs;
  std::unique_ptr<Printer> printer;
  FixedClock clock;
  std::unique_ptr<State> s;

  Session(bool file_printer, long group_bytes, bool durable) {
    if (file_printer) {
      printer = std::make_unique<FilePrinter>(fs, "LPT1.PRN");
    } else {
      printer = std::make_unique<CapturePrinter>();
    }
    s = std::make_unique<State>(con, *printer, clock, fs);
    // The backup before posting is measured on its own (backup_bench).
    s->backup_before_changes = false;
    s->posting_group_bytes = group_bytes;
    s->employer.employer_name = "ACME TOOL CO";
    open_data_drive(*s);
    if (!durable) s->pager.set_durability(Pager::Durability::kNone);
    backend.type("12-31-2026");
    backend.key(keys::kEnter);
    backend.key(" ");  // the capacity warning of a master file above 30000 records
  }
};

// The data files of a full master file and transaction file, built once for the whole
// run and removed at its end.
const bench::TemplateFiles& files() {
  static const bench::TemplateFiles t(
      "posting", {std::begin(kDataFiles), std::end(kDataFiles)}, [](const std::string& dir) {
        bench::PayrollContents contents;
        contents.employees = kEmployees;
        contents.transactions = kTransactions;
        contents.seed = 20261230;
        contents.quarter = [](int, int q) {
          Amounts a;
          a.regular_pay = 1000.0 * q;
          a.net_pay = 800.0 * q;
          return a;
        };
        contents.transaction = [](TransactionRecord& tr, int t, int, int) {
          tr.regular_pay = 500 + t % 100;
          tr.premium_pay = t % 7;
          tr.fica = 35.25;
          tr.federal_wh = 60;
          tr.net_pay = tr.regular_pay + tr.premium_pay - tr.fica - tr.federal_wh;
        };
        bench::build_payroll_files(dir, contents);
      });
  return t;
}

// A directory removed at the end of the run.
struct ScratchDirectory {
  std::string path;
  ~ScratchDirectory() { std::filesystem::remove_all(path); }
};

// The directory of a copy of the files with the log an earlier posting of them (with
// the default group size) left beside them, made once.
const std::string& earlier_log_dir() {
  static const ScratchDirectory dir{[] {
    const std::string run = files().copy();
    bench::InDirectory in{run};
    Session session(true, 2L << 20, true);
    post_transactions(session.s->store, session.s->print, *session.s);
    if (session.printer->end_of_run() != 0) throw std::runtime_error("printer failed");
    return run;
  }()};
  return dir.path;
}

void BM_Posting(benchmark::State& state) {
  const long group_bytes = state.range(0);
  const bool file_printer = state.range(1) != 0;
  const bool durable = state.range(2) != 0;
  const bool earlier_log = state.range(3) != 0;
  PagerStats total;
  double seconds_total = 0;
  for (auto _ : state) {
    const std::string dir = files().copy();
    if (earlier_log) {
      const std::string log = std::string("/") + kLogFileName;
      std::filesystem::copy_file(earlier_log_dir() + log, dir + log);
      bench::sync_path(dir + log, O_RDONLY);
      bench::sync_path(dir, O_RDONLY | O_DIRECTORY);
    }
    {
      bench::InDirectory in{dir};
      Session session(file_printer, group_bytes, durable);
      State& s = *session.s;

      const PagerStats before = s.pager.stats();
      const auto start = std::chrono::steady_clock::now();
      post_transactions(s.store, s.print, s);
      const int printed = session.printer->end_of_run();
      const auto end = std::chrono::steady_clock::now();
      const PagerStats after = s.pager.stats();

      const double seconds = std::chrono::duration<double>(end - start).count();
      state.SetIterationTime(seconds);
      seconds_total += seconds;
      total.reads += after.reads - before.reads;
      total.writes += after.writes - before.writes;
      total.syncs += after.syncs - before.syncs;
      total.commits += after.commits - before.commits;
      total.checkpoints += after.checkpoints - before.checkpoints;
      if (printed != 0) state.SkipWithError("printer failed");
      if (session.backend.keys_left() != 0) state.SkipWithError("posting did not read every key");
      if (std::filesystem::exists("QUILLRTN.TRN")) state.SkipWithError("transactions left open");
    }
    std::filesystem::remove_all(dir);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["per_txn"] = seconds_total / runs / kTransactions;
  state.counters["syncs"] = static_cast<double>(total.syncs) / runs;
  state.counters["commits"] = static_cast<double>(total.commits) / runs;
  state.counters["checkpoints"] = static_cast<double>(total.checkpoints) / runs;
  state.counters["reads"] = static_cast<double>(total.reads) / runs;
  state.counters["writes"] = static_cast<double>(total.writes) / runs;
}

BENCHMARK(BM_Posting)
    ->ArgNames({"group_bytes", "printer", "durable", "log"})
    ->Args({2 << 20, 1, 1, 0})
    ->Args({2 << 20, 1, 1, 1})
    ->Args({64 << 10, 1, 1, 0})
    ->Args({1 << 20, 1, 1, 0})
    ->Args({4 << 20, 1, 1, 0})
    ->Args({16 << 20, 1, 1, 0})
    ->Args({2 << 20, 0, 1, 0})
    ->Args({2 << 20, 1, 0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("data_dir", bench::data_root());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
