// Fuzzes quillary-check --rebuild and the check that follows it on arbitrary files of a
// data directory (a temporary directory, written anew for each input).
//
// Input: bytes 0-1 (little-endian) the length of QUILLR.DAT, bytes 2-3 that of
// QUILLRX.IDX, both at most 8192 and cut to what the input holds; byte 4 flags (bit 0:
// the rest is QUILLRTN.TRN; bit 1: each master record's first four bytes are turned
// into a well-formed key, so that the rebuild has many keys and duplicates to take).
// Whatever the files, the rebuild and the check end with a status and never crash; the
// old index is kept byte for byte as QUILLRX.IDX.bak; the new index is consistent, and
// each entry's record carries the entry's key.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/index_checker.h"
#include "data/index_rebuild.h"
#include "data/master_file.h"
#include "data/record_file.h"

namespace {

using namespace quillary;

[[noreturn]] void fail(const char* what, const std::string& output) {
  std::fprintf(stderr, "check_rebuild_fuzz: %s\n%s", what, output.c_str());
  std::abort();
}

// The scratch directory, removed at exit; never destroyed itself, so that the exit
// handler can still name it.
const std::string& directory() {
  static const std::string* const dir = [] {
    char name[] = "/tmp/check_rebuild_fuzz.XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(directory()); });
    return new std::string(name);
  }();
  return *dir;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns the first four bytes of each 84-byte record into a well-formed master key.
void shape_keys(std::string& master) {
  static const char kinds[] = "!1234";
  for (size_t at = 0; at + kMasterKeyWidth <= master.size(); at += kMasterRecordLength) {
    for (int i = 0; i < 3; ++i) {
      master[at + i] = static_cast<char>('0' + static_cast<uint8_t>(master[at + i]) % 4);
    }
    master[at + 3] = kinds[static_cast<uint8_t>(master[at + 3]) % 5];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const std::string in(reinterpret_cast<const char*>(data), size);
  size_t at = 5;
  auto take = [&](size_t n) {
    n = std::min(n, in.size() - at);
    std::string part = in.substr(at, n);
    at += n;
    return part;
  };
  std::string master = take((data[0] | data[1] << 8) % 8193);
  const std::string index = take((data[2] | data[3] << 8) % 8193);
  if (data[4] & 2) shape_keys(master);

  const std::string& dir = directory();
  for (const char* name :
       {"QUILLR.DAT", "QUILLRX.IDX", "QUILLRTN.TRN", "QUILLRX.IDX.bak", "QUILLRX.IDX.tmp"}) {
    std::filesystem::remove(dir + "/" + name);
  }
  write_file(dir + "/QUILLR.DAT", master);
  write_file(dir + "/QUILLRX.IDX", index);
  if (data[4] & 1) write_file(dir + "/QUILLRTN.TRN", take(in.size()));

  std::ostringstream out;
  const int status = run_index_rebuild(dir, out);
  if (status != 0 && status != 1) fail("the rebuild did not finish", out.str());
  if (read_file(dir + "/QUILLRX.IDX.bak") != index)
    fail("the .bak is not the old index", out.str());
  if (std::filesystem::exists(dir + "/QUILLRX.IDX.tmp"))
    fail("the temporary file stayed", out.str());

  const std::string rebuilt = read_file(dir + "/QUILLRX.IDX");
  BytesRecordReader reader(rebuilt, kIndexRecordSize);
  IndexCheckOptions options;
  options.collect_entries = true;
  IndexCheck check = check_index(reader, options);
  BytesRecordReader master_reader(master, kMasterRecordLength);
  check_against_master(check.entries, master_reader, &check.problems);
  // Employees made of arbitrary records may lack quarter records ("employee ..."): only
  // the structure and the entries' own records are required.
  std::vector<std::string> structural;
  for (const std::string& p : check.problems) {
    if (p.rfind("employee ", 0) != 0) structural.push_back(p);
  }
  if (!structural.empty()) fail(("rebuilt index: " + structural.front()).c_str(), out.str());

  std::ostringstream again;
  const int verdict = check_data_directory(dir, true, again);
  if (verdict != status) fail("the check differs from the rebuild's verdict", again.str());
  return 0;
}
