// Fuzzes the listing of a backup on arbitrary files in its folder: the manifest, the
// index, the master file and the transaction file, each there or not.
//
// Input: byte 0 flags (bit 0 a manifest, bit 1 an index, bit 2 a master file, bit 3 a
// transaction file); bytes 1-2, 3-4 and 5-6 (little-endian) the lengths of the
// manifest, the index and the master file, at most 4200, 8192 and 8192 and cut to what
// the input holds; the transaction file is the rest. Whatever the files, the backup is
// listed with a known kind and a well-formed time, its listing is its two lines, and
// a count that cannot be made is named, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/backup.h"
#include "testing/memory_file_system.h"

namespace {

using namespace quillary;

constexpr char kName[] = "20261222-103005-post";

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "backup_listing_fuzz: %s\n%s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const std::string in(reinterpret_cast<const char*>(data), size);
  size_t at = 7;
  auto take = [&](size_t n) {
    n = std::min(n, in.size() - at);
    std::string part = in.substr(at, n);
    at += n;
    return part;
  };
  const std::string manifest = take((data[1] | data[2] << 8) % 4201);
  const std::string index = take((data[3] | data[4] << 8) % 8193);
  const std::string master = take((data[5] | data[6] << 8) % 8193);
  const std::string trans = take(in.size());

  MemoryFileSystem fs;
  DataDirectory dir;
  dir.path = "B";
  const std::string folder = std::string("B/BACKUP/") + kName;
  if (fs.make_directory("B") != 0 || fs.make_directory("B/BACKUP") != 0 ||
      fs.make_directory(folder) != 0) {
    fail("no folder", "");
  }
  const struct {
    int flag;
    const char* name;
    const std::string& bytes;
  } files[] = {{1, "BACKUP.INF", manifest},
               {2, "QUILLRX.IDX", index},
               {4, "QUILLR.DAT", master},
               {8, "QUILLRTN.TRN", trans}};
  for (const auto& f : files) {
    if (data[0] & f.flag) {
      fs.contents(folder + "/" + f.name) = std::vector<uint8_t>(f.bytes.begin(), f.bytes.end());
    }
  }

  std::vector<Backup> backups;
  if (list_backups(fs, dir, &backups) != 0 || backups.size() != 1) fail("not listed", "");
  const Backup& b = backups[0];
  if (b.kind != "post" && b.kind != "reset" && b.kind != "restore") fail("kind", b.kind);
  if (b.taken.size() != 19) fail("time", b.taken);
  const std::string text = backup_listing(fs, dir, b);
  const size_t first_end = text.find('\n');
  if (text.rfind(std::string(kName) + "  ", 0) != 0 || first_end == std::string::npos ||
      text.find('\n', first_end + 1) != text.size() - 1) {
    fail("not the two lines of the listing", text);
  }
  return 0;
}
