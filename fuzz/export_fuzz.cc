// Fuzzes the reading of quillary-export, in memory: arbitrary index, master and
// transaction files, an arbitrary journal of the earlier version and an arbitrary log,
// read as the export reads them (the rows of the employees, of the open transactions or
// of both, as --xlsx reads them) and written out as CSV.
//
// Input: as payroll_run_fuzz's, so that its seeds serve here too: byte 0 picks the
// tables (its value modulo 3: both, the employees, the transactions); then the index,
// master, transaction, journal and log files, each as a 16-bit length (little-endian,
// cut to a bound) and its bytes. A file of length 0 is missing.
//
// Besides no crash, no hang and no access outside a buffer: the export is a reader, so
// it writes no byte and leaves every file as it was; a refusal says why and gives no
// rows; an employee row comes from a name record, so there are never more rows than
// records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "reports/csv_export.h"
#include "reports/export_rows.h"
#include "testing/memory_file_system.h"

namespace {

using namespace quillary;
using fuzzing::Input;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "export_fuzz: %s\n", what.c_str());
  std::abort();
}

const char kDir[] = "D";
const char* const kFiles[] = {"D/QUILLRX.IDX", "D/QUILLR.DAT", "D/QUILLRTN.TRN", "D/QUILLR.JNL",
                              "D/QUILLR.WAL"};
// Bounds of the files an input gives: 32 nodes, 48 master and 48 transaction records,
// a journal of a few before-images and a log of a few commits.
const size_t kMaxInputBytes[] = {32 * 256, 48 * 84, 48 * 93, 4096, 8192};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  Input in(data, size);
  const int tables = in.byte() % 3;
  MemoryFileSystem fs;
  std::vector<std::vector<uint8_t>> given(std::size(kFiles));
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    size_t n = static_cast<size_t>(in.byte()) | static_cast<size_t>(in.byte()) << 8;
    n = std::min(n, kMaxInputBytes[i]);
    const std::string bytes = in.text(n);
    if (!bytes.empty()) fs.contents(kFiles[i]).assign(bytes.begin(), bytes.end());
    given[i].assign(bytes.begin(), bytes.end());
  }

  ExportRead read;
  if (tables == 0) {
    read = read_export_tables(fs, kDir, {ExportKind::kEmployees, ExportKind::kTransactions});
  } else {
    read = read_export_tables(fs, kDir,
                              {tables == 1 ? ExportKind::kEmployees : ExportKind::kTransactions});
  }
  if (read.status != 0 && read.status != 1) fail("status " + std::to_string(read.status));
  if (read.status == 1) {
    if (read.message.empty()) fail("a refusal without a message");
    if (!read.tables.employees.empty() || !read.tables.transactions.empty()) {
      fail("rows beside a refusal");
    }
  }
  if (read.tables.employees.size() > given[1].size() / 84) fail("more employees than records");
  if (read.tables.transactions.size() > given[2].size() / 93) {
    fail("more transactions than records");
  }
  const std::string csv =
      employee_csv(read.tables.employees) + transaction_csv(read.tables.transactions);
  if (csv.empty()) fail("no header rows");

  if (fs.writes() != 0) fail("the export wrote");
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const bool there = fs.exists(kFiles[i]);
    if (there != !given[i].empty() || (there && fs.contents(kFiles[i]) != given[i])) {
      fail(std::string(kFiles[i]) + " changed");
    }
  }
  return 0;
}
