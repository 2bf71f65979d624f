// Fuzzes the keyed index with arbitrary index files and command sequences, in memory.
//
// Input: byte 0 is the number of 256-byte records of the index file that follow (at
// most 64); the rest is a command stream. Any file must end every command either
// normally or in a DeviceError, never in a crash, an out-of-bounds access or a hang;
// the checker must read any file. When the checker finds the starting file consistent
// (4-byte keys), the run is also compared with a model: every result against a map, the
// checker after the changes (each of the first ones, then every eighth, and at the
// end), no DeviceError but a full index.
//
// The input is bounded (the file, then at most kMaxCommandBytes of commands and
// kMaxCommands commands) so that a run stays short: the fuzzer must try many inputs a
// second.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"

namespace {

using namespace quillary;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "keyed_index_fuzz: %s\n", what);
  std::abort();
}

class Stream {
 public:
  Stream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  int byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Keys shaped like the system's: a 3-digit employee number and "!" or a quarter.
  std::string key() {
    const int e = byte() % 120;
    const int q = byte() % 5;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d%c", e, "!1234"[q]);
    return buf;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr size_t kMaxRecords = 64;
constexpr size_t kMaxCommandBytes = 384;
constexpr long kMaxCommands = 80;
// The checker walks the whole tree: after each of the first changes, then after every
// eighth. A change that breaks the tree is still found at the next check, since the
// damage stays in the file.
constexpr long kEveryChangeChecked = 8;
constexpr long kCheckEvery = 8;

struct Run {
  MemoryFileSystem fs;
  RecordFile file{fs, 256};
  FixedClock clock;
  KeyedIndex index{file, clock};
  bool modelled = false;
  std::map<std::string, int16_t> model;

  long commands = 0;
  long changes = 0;

  void command(const char* c) {
    index.index_command = c;
    index.index_request();
    ++commands;
  }
  void check() {
    ++changes;
    if (changes > kEveryChangeChecked && changes % kCheckEvery != 0) return;
    check_now();
  }
  void check_now() {
    RecordFileReader reader(file);
    if (!check_index(reader).ok()) fail("checker finds a change inconsistent");
  }
  void insert(const std::string& k, int16_t r) {
    index.entry_key = k;
    index.entry_recno = r;
    command("I");
    if (!modelled) return;
    if (index.index_found != (model.count(k) ? 1 : 0)) fail("insert result");
    model.emplace(k, r);
    check();
  }
  void remove(const std::string& k) {
    index.entry_key = k;
    command("D");
    if (!modelled) return;
    if (index.index_found != (model.count(k) ? 1 : 0)) fail("delete result");
    model.erase(k);
    check();
  }
  void find(const std::string& k) {
    index.search_key = k;
    command("G");
    if (!modelled) return;
    auto it = model.find(k);
    if (index.index_found != (it != model.end() ? 1 : 0)) fail("find result");
    if (it != model.end() && (index.entry_recno != it->second || index.found_key != k)) {
      fail("find entry");
    }
  }
  void edge(bool last) {
    command(last ? "L" : "F");
    if (!modelled) return;
    if (index.index_found != (model.empty() ? 0 : 1)) fail("first/last result");
    if (!model.empty()) {
      const auto& e = last ? *model.rbegin() : *model.begin();
      if (index.found_key != e.first || index.entry_recno != e.second) fail("first/last entry");
    }
  }
  void walk() {
    command("F");
    if (!modelled) {
      for (int i = 0; i < 600 && index.index_found; ++i) command("N");
      return;
    }
    for (const auto& [k, r] : model) {
      if (index.index_found != 1 || index.found_key != k || index.entry_recno != r) {
        fail("walk");
      }
      command("N");
    }
    if (index.index_found != 0) fail("walk past the end");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t records = std::min<size_t>(data[0], kMaxRecords);
  const size_t file_bytes = std::min(records * 256, size - 1);
  size = std::min(size, 1 + file_bytes + kMaxCommandBytes);
  Run run;
  run.fs.contents("QUILLRX.IDX").assign(data + 1, data + 1 + file_bytes);
  run.fs.contents("QUILLR.DAT").assign(data + 1, data + 1 + file_bytes);
  Stream in(data + 1 + file_bytes, size - 1 - file_bytes);
  run.file.open("QUILLRX.IDX");
  try {
    // The checker and the cross-check must cope with anything.
    RecordFileReader reader(run.file);
    std::ostringstream dump;
    IndexCheckOptions options;
    options.dump = &dump;
    options.collect_entries = true;
    IndexCheck check = check_index(reader, options);
    RecordFile master(run.fs, 84);
    master.open("QUILLR.DAT");
    RecordFileReader master_reader(master);
    std::vector<std::string> master_problems;
    check_against_master(check.entries, master_reader, &master_problems);
    if (!check.header.signature_ok) {
      // The header load makes a new, empty index over a file without nodes; one with
      // nodes is damage, refused at the first command.
      run.modelled = file_bytes <= 256;
    } else if (check.ok()) {
      bool all_four = true;
      for (const IndexEntry& e : check.entries) all_four = all_four && e.key.size() == 4;
      if (all_four) {
        run.modelled = true;
        for (const IndexEntry& e : check.entries) run.model.emplace(e.key, e.pointer);
      }
    }
  } catch (const DeviceError&) {
    fail("checker threw on an in-memory file");
  }

  try {
    while (!in.empty() && run.commands < kMaxCommands) {
      const int op = in.byte() % 11;
      switch (op) {
        case 0:
          run.find(in.key());
          break;
        case 1:
          run.insert(in.key(), static_cast<int16_t>(in.byte() + 2));
          break;
        case 2:
          run.remove(in.key());
          break;
        case 3:
          run.command("N");
          break;
        case 4:
          run.command("P");
          break;
        case 5:
          run.edge(false);
          break;
        case 6:
          run.edge(true);
          break;
        case 7:
          run.command("C");
          run.file.open("QUILLRX.IDX");
          break;
        case 8:
          run.walk();
          break;
        case 9: {  // a run of inserts or deletes of neighbouring keys: splits and merges
          const bool del = in.byte() & 1;
          const int count = in.byte() % 48;
          const int first = in.byte();
          for (int i = 0; i < count; ++i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%03d%c", (first + i / 5) % 1000, "!1234"[i % 5]);
            if (del) {
              run.remove(buf);
            } else {
              run.insert(buf, static_cast<int16_t>(i + 2));
            }
          }
          break;
        }
        default:
          run.command("X");
          if (run.index.index_status != 2) fail("unknown command status");
          break;
      }
    }
    if (run.modelled) {
      run.walk();
      if (run.changes > 0) run.check_now();
    }
  } catch (const DeviceError& e) {
    if (run.modelled && e.code != error_code::kDiskFull) {
      std::fprintf(stderr, "%s\n", e.where.c_str());
      fail("DeviceError on a consistent index");
    }
  }
  return 0;
}
