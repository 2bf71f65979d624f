// A fault file system that also counts the calls a printer or a run makes: opens,
// closes, sizes, and the size of every write.
#pragma once

#include <string>
#include <vector>

#include "testing/fault_file_system.h"

namespace quillary {

class CountingFileSystem : public FaultFileSystem {
 public:
  explicit CountingFileSystem(FileSystem& base) : FaultFileSystem(base) {}
  int open_rw(const std::string& path, int* fd) override {
    ++opens;
    return FaultFileSystem::open_rw(path, fd);
  }
  int open_append(const std::string& path, int* fd) override {
    ++opens;
    return FaultFileSystem::open_append(path, fd);
  }
  int append(int fd, const void* buf, size_t n) override {
    writes.push_back(n);
    return FaultFileSystem::append(fd, buf, n);
  }
  int close(int fd) override {
    ++closes;
    return FaultFileSystem::close(fd);
  }
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override {
    writes.push_back(n);
    return FaultFileSystem::pwrite(fd, buf, n, offset);
  }
  int file_size(int fd, off_t* size) override {
    ++sizes;
    return FaultFileSystem::file_size(fd, size);
  }

  long opens = 0;
  long closes = 0;
  long sizes = 0;
  std::vector<size_t> writes;
};

}  // namespace quillary
