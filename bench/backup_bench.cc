// The backup that posting and the year-to-date reset take first, at full capacity:
// 6399 employees (31996 master records, one employee more does not fit, and their 31995
// index keys) and 32766 open transactions, with the employer data. Each iteration
// copies the files into a fresh durable directory and times back_up_data_files alone:
// the four files copied into BACKUP/.tmp-..., each made durable, the folder renamed into
// place and the rename made durable, then the pruning. Argument: the backups already
// there (12: the pruning deletes the oldest one, as in every run once the folder is
// full).
//
// BM_Restore times quillary-backup's restore of such a backup over files that differ
// in every quarter record (the lock, the index check of the backup, the current files
// kept as one more backup, one commit of the three record files, the employer data).
//
// The files are made under $QUILLARY_BENCH_DIR, or else under bench-data/ next to the
// executable: keep that on a real disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_files.h"
#include "data/backup.h"
#include "data/payroll_files.h"
#include "platform/drive_path.h"
#include "testing/fixed_clock.h"

namespace {

using namespace quillary;

// A drive the program can hold: a restore refuses a master file longer than that.
constexpr int kEmployees = testing::kFullEmployees;
constexpr int kTransactions = kTransMaxRecord - 1;
const char* const kDataFiles[] = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN", "QUILLNAM.DTA"};

void build(const std::string& dir, double pay) {
  bench::PayrollContents contents;
  contents.employees = kEmployees;
  contents.transactions = kTransactions;
  contents.seed = 20261230;
  contents.quarter = [pay](int, int q) {
    Amounts a;
    a.regular_pay = pay * q;
    a.net_pay = 0.8 * pay * q;
    return a;
  };
  contents.transaction = [](TransactionRecord& tr, int t, int, int) {
    tr.regular_pay = 500 + t % 100;
    tr.net_pay = tr.regular_pay;
  };
  bench::build_payroll_files(dir, contents);
  std::ofstream(dir + "/QUILLNAM.DTA", std::ios::binary)
      << "\"11-1111111\",\"WH1\",\"UT1\",7000,\"LW1\",45000,\"STATE\",\"CITY\",\"ACME TOOL "
         "CO\",\"1 MAIN ST\",\"SPRINGFIELD IL 62701\"\r\n";
}

const bench::TemplateFiles& files() {
  static const bench::TemplateFiles t("backup", {std::begin(kDataFiles), std::end(kDataFiles)},
                                      [](const std::string& dir) { build(dir, 1000); });
  return t;
}

// The same employees with other amounts.
const bench::TemplateFiles& other_files() {
  static const bench::TemplateFiles t("backup-other",
                                      {std::begin(kDataFiles), std::end(kDataFiles)},
                                      [](const std::string& dir) { build(dir, 1234); });
  return t;
}

long long bytes_of(const std::string& dir) {
  long long n = 0;
  for (const char* f : kDataFiles) n += std::filesystem::file_size(dir + "/" + f);
  return n;
}

void BM_Backup(benchmark::State& state) {
  const int existing = static_cast<int>(state.range(0));
  long long bytes = 0;
  for (auto _ : state) {
    const std::string dir = files().copy();
    bytes = bytes_of(dir);
    {
      bench::InDirectory in{dir};
      PosixFileSystem fs;
      FixedClock clock("12-31-2026", "10:00:00");
      DataDirectory data;
      for (int i = 0; i < existing; ++i) {
        std::string name;
        clock.set("12-" + std::to_string(10 + i) + "-2026", "10:00:00");
        if (make_backup(fs, clock, data, "post", &name) != 0) state.SkipWithError("setup");
      }
      clock.set("12-31-2026", "10:00:00");
      PayrollFiles f(fs, clock);
      const auto start = std::chrono::steady_clock::now();
      back_up_data_files(f, "post");
      const auto end = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(end - start).count());
      if (!std::filesystem::exists("BACKUP/20261231-100000-post/QUILLR.DAT")) {
        state.SkipWithError("no backup");
      }
    }
    std::filesystem::remove_all(dir);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_Backup)->Arg(0)->Arg(12)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
  for (auto _ : state) {
    const std::string dir = files().copy();
    {
      bench::InDirectory in{dir};
      PosixFileSystem fs;
      FixedClock clock("12-30-2026", "10:00:00");
      DataDirectory data;
      std::string name;
      if (make_backup(fs, clock, data, "post", &name) != 0) state.SkipWithError("setup");
      for (const char* f : kDataFiles) {
        std::filesystem::copy_file(other_files().dir() + "/" + f, f,
                                   std::filesystem::copy_options::overwrite_existing);
      }
      clock.set("12-31-2026", "10:00:00");
      std::ostringstream out;
      const auto start = std::chrono::steady_clock::now();
      const int status = restore_backup(fs, clock, data, name, out);
      const auto end = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(end - start).count());
      if (status != 0) state.SkipWithError(out.str().c_str());
    }
    std::filesystem::remove_all(dir);
  }
}

BENCHMARK(BM_Restore)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
