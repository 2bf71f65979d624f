// A memory file system whose files may not grow past a bound, for the fuzzers of the
// recoveries: the lengths a journal or a log names go up to 4 GiB, and a run must not
// allocate without bound for them. A write or a cut past the bound fails with EFBIG and
// is remembered, so that the fuzzer can tell that failure from a real one.
#pragma once

#include <errno.h>

#include <cstddef>
#include <cstdint>

#include "testing/memory_file_system.h"

namespace quillary::fuzzing {

inline constexpr size_t kMaxFileBytes = 1 << 20;

class BoundedMemoryFileSystem : public MemoryFileSystem {
 public:
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    if (static_cast<uint64_t>(offset) + n > kMaxFileBytes) return too_big();
    return MemoryFileSystem::pwrite(fd, buf, n, offset);
  }
  int truncate(int fd, off_t length) override {
    if (static_cast<uint64_t>(length) > kMaxFileBytes) return too_big();
    return MemoryFileSystem::truncate(fd, length);
  }
  bool hit_bound = false;

 private:
  int too_big() {
    hit_bound = true;
    return EFBIG;
  }
};

}  // namespace quillary::fuzzing
