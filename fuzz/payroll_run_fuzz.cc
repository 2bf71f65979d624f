// Fuzzes whole data directories through the program, in memory: arbitrary index,
// master and transaction files, an arbitrary journal of the earlier version (hot when it
// says so) and an arbitrary log, then
// three runs of the headless program over them: posting, the year-to-date reset and a
// printed report, each started as the operator starts the program.
//
// Input: byte 0 holds flags (which report, whether the reset is confirmed); then the
// index, master, transaction, journal and log files, each as a 16-bit length (little-endian,
// cut to a bound) and its bytes. A file of length 0 is missing.
//
// Besides no crash, no hang and no access outside a buffer, the file system under the
// runs checks that no write starts beyond the current end of a data file (appending a
// record is normal) and that a journal's rollback writes nothing beyond the length it
// cuts the file back to. The program's own stops (the unrecoverable-error stop and the
// others that end a run) are endings, not failures.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "app/state.h"
#include "data/index_checker.h"
#include "data/record_file.h"
#include "fuzz_input.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "testing/capture_printer.h"
#include "testing/fixed_clock.h"
#include "testing/headless.h"
#include "testing/memory_file_system.h"

namespace {

using namespace quillary;
using fuzzing::Input;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "payroll_run_fuzz: %s\n", what.c_str());
  std::abort();
}

const char* const kFiles[] = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN", "QUILLR.JNL",
                              "QUILLR.WAL"};
// Bounds of the files an input gives: 32 nodes, 48 master and 48 transaction records,
// a journal of a few before-images and a log of a few commits.
const size_t kMaxInputBytes[] = {32 * 256, 48 * 84, 48 * 93, 4096, 8192};
// No file may grow past this (a journal's old lengths go up to 4 GiB).
constexpr size_t kMaxFileBytes = 1 << 20;

bool is_data_file(const std::string& path) {
  for (int i = 0; i < 3; ++i) {
    if (path == kFiles[i]) return true;
  }
  return false;
}

// The memory file system with the checks on every write.
class CheckingFileSystem : public MemoryFileSystem {
 public:
  int open_rw(const std::string& path, int* fd) override {
    const int err = MemoryFileSystem::open_rw(path, fd);
    if (err == 0) paths_[*fd] = {path, 0};
    return err;
  }
  int open_read(const std::string& path, int* fd) override {
    const int err = MemoryFileSystem::open_read(path, fd);
    if (err == 0) paths_[*fd] = {path, 0};
    return err;
  }
  int close(int fd) override {
    paths_.erase(fd);
    return MemoryFileSystem::close(fd);
  }
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (offset < 0) fail("a write at a negative offset");
    if (static_cast<uint64_t>(offset) + n > kMaxFileBytes) return EFBIG;
    if (auto it = paths_.find(fd); it != paths_.end()) {
      const std::string& path = it->second.path;
      if (is_data_file(path) && static_cast<size_t>(offset) > contents(path).size()) {
        fail("a write at " + std::to_string(offset) + " beyond the end of " + path + " (" +
             std::to_string(contents(path).size()) + " bytes)");
      }
      it->second.written_to = std::max(it->second.written_to, static_cast<uint64_t>(offset) + n);
    }
    return MemoryFileSystem::pwrite(fd, buf, n, offset);
  }
  // Only a rollback cuts a data file: what it wrote through this descriptor before must
  // lie inside the length it restores.
  int truncate(int fd, off_t length) override {
    if (length < 0 || static_cast<uint64_t>(length) > kMaxFileBytes) return EFBIG;
    if (auto it = paths_.find(fd); it != paths_.end() && is_data_file(it->second.path)) {
      if (it->second.written_to > static_cast<uint64_t>(length)) {
        fail("a rollback wrote beyond the length it restores in " + it->second.path);
      }
    }
    return MemoryFileSystem::truncate(fd, length);
  }

 private:
  struct Open {
    std::string path;
    uint64_t written_to;  // the end of the furthest write through this descriptor
  };
  std::map<int, Open> paths_;
};

const char kEmployerLine[] =
    "\"11-1111111\",\"WH1\",\"UT1\",7000,\"LW1\",45000,\"STATE\",\"CITY\",\"ACME TOOL CO\","
    "\"1 MAIN ST\",\"SPRINGFIELD IL 62701\"\r\n";

// One start of the program with the menu choice and the keys it reads, then the exit.
void run_program(CheckingFileSystem& fs, const std::string& choice, const std::string& keys) {
  HeadlessBackend backend;
  Console con(backend);
  CapturePrinter printer;
  FixedClock clock("12-31-2026", "16:00:00");
  State s(con, printer, clock, fs);
  backend.type(choice);
  backend.key(keys::kEnter);
  backend.type(keys);
  // Whatever the run shows after its keys (a message, a trap) gets a key, then the
  // menu gets the exit.
  for (int i = 0; i < 3; ++i) backend.key(keys::kEnter);
  backend.type("13");
  backend.key(keys::kEnter);
  try {
    start_up(s);
  } catch (const OutOfKeys&) {
  } catch (const DeviceError&) {
  } catch (const PrinterFault&) {
  } catch (const BackToMenu&) {
  } catch (const ProgramEnd&) {
  }
}

// The program reads an index entry that points beyond the end of the master file as a
// blank record and, posting to it, writes it there: far beyond the end of the file.
// Until it refuses such entries, inputs whose index holds one are left out, so that the
// run can look for everything else; set this when it does.
constexpr bool kEntriesPastTheMasterEndRefused = true;

bool index_reaches_past_the_master(CheckingFileSystem& fs) {
  if (!fs.exists(kFiles[0])) return false;
  RecordFile index(fs, 256);
  index.open(kFiles[0]);
  RecordFileReader reader(index);
  IndexCheckOptions options;
  options.collect_entries = true;
  const IndexCheck check = check_index(reader, options);
  const size_t master_bytes = fs.exists(kFiles[1]) ? fs.contents(kFiles[1]).size() : 0;
  for (const IndexEntry& e : check.entries) {
    if (e.pointer < 1 || static_cast<size_t>(e.pointer - 1) * 84 > master_bytes) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  Input in(data, size);
  const int flags = in.byte();
  CheckingFileSystem fs;
  fs.contents("QUILLR.DRV").assign(std::begin("\"X:\"\r\n"), std::end("\"X:\"\r\n") - 1);
  fs.contents("QUILLNAM.DTA").assign(std::begin(kEmployerLine), std::end(kEmployerLine) - 1);
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    size_t n = static_cast<size_t>(in.byte()) | static_cast<size_t>(in.byte()) << 8;
    n = std::min(n, kMaxInputBytes[i]);
    const std::string bytes = in.text(n);
    if (!bytes.empty()) fs.contents(kFiles[i]).assign(bytes.begin(), bytes.end());
  }

  if (!kEntriesPastTheMasterEndRefused && index_reaches_past_the_master(fs)) return 0;

  run_program(fs, "4", "12-31-2026\r");
  run_program(fs, "12", (flags & 1) ? "Y\r" : "N\r");
  switch ((flags >> 1) % 4) {
    case 0:
      run_program(fs, "6", "");
      break;
    case 1:
      run_program(fs, "8", "3\r12/31/26\r\r");
      break;
    case 2:
      run_program(fs, "2", "");
      break;
    default:
      run_program(fs, "10", "");
      break;
  }
  return 0;
}
