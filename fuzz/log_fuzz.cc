// Fuzzes the write-ahead log: its decoder, and the recovery a start-up runs over
// whatever log file it finds, in memory.
//
// Input: byte 0 holds flags, the rest is the log file. Flag 1 seals it: the header's
// checksum made right, and each commit record's checksums and salt made right (over the
// body length each head gives) with the sequence numbers in order, so that runs get
// past them to the bodies and to the recovery. Every log must be decoded or refused
// without a crash, an out-of-bounds access, a hang or an allocation beyond its size.
// Recovery over the log and three small data files must apply exactly the commit
// records the decoder accepts, in order (each one's new bytes, then each named file set
// to its new length), when they name only the data files; refuse them when one names
// another file (a device error, the log and the files as they were); report a record
// cut short; and leave a log that counts for nothing, so that a second recovery
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bounded_file_system.h"
#include "data/coding.h"
#include "data/pager.h"
#include "platform/errors.h"

namespace {

using namespace quillary;
using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "log_fuzz: %s\n", what);
  std::abort();
}

const std::vector<std::string> kNames = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN"};
const char kLog[] = "QUILLR.WAL";

using fuzzing::BoundedMemoryFileSystem;
using fuzzing::kMaxFileBytes;

void seal(Bytes& log) {
  if (log.size() < static_cast<size_t>(wal::kHeaderSize)) return;
  put_u32(log.data() + wal::kHeaderCrcAt, journal::crc32(log.data(), wal::kHeaderCrcAt));
  const uint64_t salt = get_u64(log.data() + wal::kSaltAt);
  size_t at = wal::kHeaderSize;
  for (uint32_t sequence = 1; log.size() - at >= static_cast<size_t>(wal::kCommitHeadSize);
       ++sequence) {
    uint8_t* head = log.data() + at;
    std::copy(wal::kCommitMagic, wal::kCommitMagic + 8, head);
    put_u64(head + wal::kCommitSaltAt, salt);
    put_u32(head + wal::kSequenceAt, sequence);
    const uint32_t body = get_u32(head + wal::kBodyLengthAt);
    if (body <= log.size() - at - wal::kCommitHeadSize) {
      put_u32(head + wal::kBodyCrcAt, journal::crc32(head + wal::kCommitHeadSize, body));
    }
    put_u32(head + wal::kCommitCrcAt, journal::crc32(head, wal::kCommitCrcAt));
    if (body > log.size() - at - wal::kCommitHeadSize) break;
    at += wal::kCommitHeadSize + body;
  }
}

Bytes initial_contents(const std::string& name) {
  Bytes b;
  if (name == "QUILLRX.IDX") b.resize(2 * 256);
  if (name == "QUILLR.DAT") b.resize(3 * 84 + 20);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + name.size());
  return b;  // QUILLRTN.TRN is missing
}

bool files_as(BoundedMemoryFileSystem& fs, const std::map<std::string, Bytes>& want) {
  for (const std::string& name : kNames) {
    auto it = want.find(name);
    if (it == want.end() ? fs.exists(name) : (!fs.exists(name) || fs.contents(name) != it->second))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Bytes log(data + 1, data + size);
  if (data[0] & 1) seal(log);
  const std::string_view view(reinterpret_cast<const char*>(log.data()), log.size());
  const std::optional<wal::Contents> contents = wal::decode(view);

  std::map<std::string, Bytes> before;
  for (const std::string& name : kNames) {
    if (!initial_contents(name).empty()) before[name] = initial_contents(name);
  }
  bool allowed = true;
  bool too_big = false;  // a new length past what this run lets a file grow to
  std::map<std::string, Bytes> expected = before;
  if (contents) {
    if (contents->used > log.size()) fail("used past the end");
    for (const wal::Commit& c : contents->commits) {
      for (const wal::FileEntry& f : c.files) {
        bool found = false;
        for (const std::string& n : kNames) found = found || n == f.name;
        allowed = allowed && found;
      }
      for (size_t n = 0; n < c.files.size(); ++n) {
        if (c.files[n].new_length > kMaxFileBytes) {
          too_big = true;
          continue;
        }
        Bytes& b = expected[c.files[n].name];
        for (const journal::Image& image : c.images) {
          if (image.file != static_cast<int>(n)) continue;
          if (image.offset + image.bytes.size() > c.files[n].new_length) fail("image past the end");
          if (b.size() < image.offset + image.bytes.size())
            b.resize(image.offset + image.bytes.size());
          std::copy(image.bytes.begin(), image.bytes.end(), b.begin() + image.offset);
        }
        b.resize(c.files[n].new_length);
      }
    }
  }

  BoundedMemoryFileSystem fs;
  for (const auto& [name, bytes] : before) fs.contents(name) = bytes;
  fs.contents(kLog) = log;
  Pager pager(fs);
  if (pager.attach_drive("QUILLR.LCK", kLog) != 0) fail("lock");
  bool torn = false;
  try {
    torn = pager.recover(kNames);
  } catch (const DeviceError& e) {
    if (fs.hit_bound) return 0;  // a new length beyond what this run lets a file grow to
    if (allowed) {
      std::fprintf(stderr, "%s\n", e.where.c_str());
      fail("recovery failed in memory");
    }
    if (!files_as(fs, before)) fail("a data file changed by a refused log");
    if (fs.contents(kLog) != log) fail("refused log not kept");
    return 0;
  }
  if (!allowed) fail("a log naming another file was not refused");
  if (too_big) fail("a file grew past the bound without a failure");
  if (torn != (contents && contents->torn)) fail("recovery result");
  if (!files_as(fs, contents ? expected : before)) fail("a file not as the log says");

  const Bytes& now = fs.contents(kLog);
  const std::optional<wal::Contents> left =
      wal::decode(std::string_view(reinterpret_cast<const char*>(now.data()), now.size()));
  if (left && (!left->commits.empty() || left->torn)) fail("the log still counts");
  Pager next(fs);
  pager.detach_drive();
  if (next.attach_drive("QUILLR.LCK", kLog) != 0) fail("lock");
  if (next.recover(kNames)) fail("second recovery reported something");
  if (!files_as(fs, contents ? expected : before)) fail("second recovery changed a file");
  return 0;
}
