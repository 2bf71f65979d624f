// Fuzzes the rollback journal of the earlier version: its decoder, and the recovery a
// start-up runs over whatever journal file it finds, in memory.
//
// Input: byte 0 holds flags, the rest is the journal file. Flag 1 makes both checksums
// of the header right (over the body length the header gives), so that runs get past
// them to the body and to recovery. Every journal must be decoded or refused without a
// crash, an out-of-bounds access, a hang or an allocation beyond its size. A journal
// the decoder accepts must encode back to the same header and body. Recovery over the
// journal and three small data files must do exactly what the journal says when it is
// accepted, names only the data files and none shorter than its old length unless the
// journal holds every byte in between (each file's before-images written in order,
// then the file cut to its old length, the journal removed); refuse one it accepts that
// does not fit (a device error, the journal and the files left as they are); and
// otherwise leave the data files alone and remove the journal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  std::fprintf(stderr, "journal_fuzz: %s\n", what);
  std::abort();
}

const std::vector<std::string> kNames = {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN"};
const char kJournal[] = "QUILLR.JNL";

using fuzzing::BoundedMemoryFileSystem;
using fuzzing::kMaxFileBytes;

void seal(Bytes& j) {
  if (j.size() < static_cast<size_t>(journal::kHeaderSize)) return;
  const uint32_t body = get_u32(j.data() + journal::kBodyLengthAt);
  if (body <= j.size() - journal::kHeaderSize) {
    put_u32(j.data() + journal::kBodyCrcAt, journal::crc32(j.data() + journal::kHeaderSize, body));
  }
  put_u32(j.data() + journal::kHeaderCrcAt, journal::crc32(j.data(), journal::kHeaderCrcAt));
}

Bytes initial_contents(const std::string& name) {
  Bytes b;
  if (name == "QUILLRX.IDX") b.resize(2 * 256);
  if (name == "QUILLR.DAT") b.resize(3 * 84 + 20);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + name.size());
  return b;  // QUILLRTN.TRN is missing
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Bytes j(data + 1, data + size);
  if (data[0] & 1) seal(j);
  const std::string_view view(reinterpret_cast<const char*>(j.data()), j.size());

  const std::optional<journal::Contents> contents = journal::decode(view);
  if (journal::is_hot(view) != contents.has_value()) fail("is_hot differs from decode");
  if (contents) {
    const Bytes again = journal::encode(*contents);
    const size_t accepted = journal::kHeaderSize + get_u32(j.data() + journal::kBodyLengthAt);
    if (again.size() != accepted || std::memcmp(again.data(), j.data(), accepted) != 0) {
      fail("encode(decode(x)) is not the accepted part of x");
    }
  }

  BoundedMemoryFileSystem fs;
  for (const std::string& name : kNames) {
    if (!initial_contents(name).empty()) fs.contents(name) = initial_contents(name);
  }
  fs.contents(kJournal) = j;
  bool allowed = contents.has_value();
  if (contents) {
    for (size_t i = 0; i < contents->files.size(); ++i) {
      const journal::FileEntry& f = contents->files[i];
      bool found = false;
      for (const std::string& n : kNames) found = found || n == f.name;
      // A file shorter than its old length is what a commit that cut it left only when
      // the journal holds every byte it dropped.
      const size_t length = initial_contents(f.name).size();
      bool whole = true;
      size_t image_bytes = 0;
      for (const journal::Image& image : contents->images) image_bytes += image.bytes.size();
      if (length < f.old_length && f.old_length - length > image_bytes) {
        whole = false;  // more bytes dropped than the journal holds
      } else if (length < f.old_length) {
        std::vector<bool> held(f.old_length - length, false);
        for (const journal::Image& image : contents->images) {
          if (image.file != static_cast<int>(i)) continue;
          for (size_t b = 0; b < image.bytes.size(); ++b) {
            const size_t at = image.offset + b;
            if (at >= length && at < f.old_length) held[at - length] = true;
          }
        }
        whole = std::all_of(held.begin(), held.end(), [](bool h) { return h; });
      }
      allowed = allowed && found && whole;
    }
  }

  Pager pager(fs);
  if (pager.attach_drive("QUILLR.LCK", "QUILLR.WAL") != 0) fail("lock");
  bool undone = false;
  try {
    undone = pager.recover(kNames);
  } catch (const DeviceError& e) {
    if (fs.hit_bound) return 0;  // an old length beyond what this run lets a file grow to
    if (allowed || !contents) {
      std::fprintf(stderr, "%s\n", e.where.c_str());
      fail("recovery failed in memory");
    }
    // A journal that does not fit the files: refused, everything left as it was.
    for (const std::string& name : kNames) {
      const Bytes want = initial_contents(name);
      if (want.empty() ? fs.exists(name) : (!fs.exists(name) || fs.contents(name) != want)) {
        fail("a data file changed by a refused journal");
      }
    }
    if (!fs.exists(kJournal) || fs.contents(kJournal) != j) fail("refused journal not kept");
    return 0;
  }
  if (!allowed && contents) fail("a journal that does not fit was not refused");
  if (undone != allowed) fail("recovery result");
  if (fs.exists(kJournal)) fail("journal kept after the recovery");

  if (undone) {
    // Each named file as the journal says; the others untouched.
    std::map<std::string, Bytes> expected;
    for (const std::string& name : kNames) {
      if (!initial_contents(name).empty()) expected[name] = initial_contents(name);
    }
    for (size_t n = 0; n < contents->files.size(); ++n) {
      Bytes& b = expected[contents->files[n].name];
      for (const journal::Image& image : contents->images) {
        if (image.file != static_cast<int>(n)) continue;
        if (b.size() < image.offset + image.bytes.size())
          b.resize(image.offset + image.bytes.size());
        std::copy(image.bytes.begin(), image.bytes.end(), b.begin() + image.offset);
      }
      b.resize(contents->files[n].old_length);
    }
    for (const std::string& name : kNames) {
      auto it = expected.find(name);
      if (it == expected.end() ? fs.exists(name)
                               : (!fs.exists(name) || fs.contents(name) != it->second)) {
        fail("a file not as the journal says");
      }
    }
  } else {
    for (const std::string& name : kNames) {
      const Bytes want = initial_contents(name);
      if (want.empty() ? fs.exists(name) : (!fs.exists(name) || fs.contents(name) != want)) {
        fail("a data file changed by a journal not applied");
      }
    }
  }
  Pager next(fs);
  pager.detach_drive();
  if (next.attach_drive("QUILLR.LCK", "QUILLR.WAL") != 0) fail("lock");
  if (next.recover(kNames)) fail("second recovery undid something");
  return 0;
}
