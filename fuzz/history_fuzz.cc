// Fuzzes the history QUILLR.LOG: the reader of its entries, the chain check, the decoding
// of one entry, and the program's opening of a history, which reads its tail only.
//
// Input: byte 0 holds flags, the rest is the history file. Flag 1 seals it: walking the
// entries by the length each head gives, every trailer's magic, length and sequence,
// every entry's hash and the next entry's previous hash are made right, so that runs
// get past the hashes to the changes and the chain. Every file must be read or refused
// without a crash, an out-of-bounds access, a hang or an allocation beyond its size.
// The reader and the check agree; a file they read to its end without damage opens,
// with its last entry's sequence number as the history's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bounded_file_system.h"
#include "data/coding.h"
#include "data/history.h"
#include "platform/errors.h"
#include "testing/fixed_clock.h"

namespace {

using namespace quillary;
using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "history_fuzz: %s\n", what);
  std::abort();
}

void seal(Bytes& b) {
  size_t at = 0;
  HistoryHash previous{};
  bool first = true;
  while (b.size() - at >= static_cast<size_t>(history::kMinEntry)) {
    uint8_t* e = b.data() + at;
    const uint32_t length = get_u32(e + history::kLengthAt);
    if (length < history::kMinEntry || length > b.size() - at) break;
    std::memcpy(e, history::kMagic, sizeof history::kMagic);
    if (!first) std::memcpy(e + history::kPreviousHashAt, previous.data(), previous.size());
    uint8_t* t = e + length - history::kTrailerSize;
    std::memcpy(t, history::kEndMagic, sizeof history::kEndMagic);
    put_u32(t + history::kTrailerLengthAt, length);
    put_u64(t + history::kTrailerSequenceAt, get_u64(e + history::kSequenceAt));
    previous = sha256(e, length - history::kHashSize);
    std::memcpy(t + history::kHashAt, previous.data(), previous.size());
    at += length;
    first = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size - 1 > fuzzing::kMaxFileBytes) return 0;
  Bytes file(data + 1, data + size);
  if (data[0] & 1) seal(file);
  fuzzing::BoundedMemoryFileSystem fs;
  fs.contents(kHistoryFileName) = file;

  // One entry on its own: decoded or refused.
  HistoryEntry one;
  std::string why;
  const std::string_view view(reinterpret_cast<const char*>(file.data()), file.size());
  if (decode_history_entry(view, &one, &why) && one.length != file.size()) {
    fail("an entry decoded at another length");
  }

  HistoryReader reader(fs, kHistoryFileName);
  if (reader.open() != 0) fail("the file does not open");
  uint64_t entries = 0;
  uint64_t end = 0;
  HistoryEntry e;
  while (reader.next(&e)) {
    if (e.offset != end || e.length < history::kMinEntry) fail("an entry out of place");
    end += e.length;
    ++entries;
  }
  if (reader.damage() == HistoryDamage::kNone && end != file.size()) fail("stopped early");
  if (reader.damage() != HistoryDamage::kNone && reader.where() != end) fail("damage misplaced");

  const HistoryCheck check = check_history_file(fs, kHistoryFileName);
  if (check.entries != entries || check.damage != reader.damage()) fail("the check disagrees");

  // The opening reads the tail alone: a file read whole without damage opens.
  FixedClock clock;
  Pager pager(fs);
  History history(pager, fs, clock);
  if (pager.attach_drive(kLockFileName, kLogFileName) != 0) fail("no drive");
  bool opened = true;
  try {
    history.open(".");
  } catch (const DeviceError&) {
    opened = false;
  }
  if (check.damage == HistoryDamage::kNone) {
    if (!opened) fail("a sound history refused");
    if (entries > 0 && history.last_sequence() != check.last_sequence) fail("wrong end");
  }
  return 0;
}
