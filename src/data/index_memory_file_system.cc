/*
 * Keeps whole files in memory as byte vectors keyed by path, with a second map from descriptors to
 * paths. Descriptor calls go through file(), which finds the bytes anew each time, so an open
 * descriptor sees whatever replace_file last stored under its path. Results are 0 or an errno
 * value, and reads and writes that pass the argument checks are counted.
 */
#include "data/index_memory_file_system.h"

#include <errno.h>

#include <cstring>

namespace quillary {

std::vector<uint8_t>* MemoryFileSystem::file(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &files_[it->second];
}

int MemoryFileSystem::open_rw(const std::string& path, int* fd) {
  files_[path];
  *fd = next_fd_++;
  open_[*fd] = path;
  return 0;
}

int MemoryFileSystem::close(int fd) {
  return open_.erase(fd) ? 0 : EBADF;
}

int MemoryFileSystem::pread(int fd, void* buf, size_t n, off_t offset, size_t* got) {
  std::vector<uint8_t>* f = file(fd);
  if (f == nullptr) return EBADF;
  if (offset < 0) return EINVAL;
  ++reads_;
  *got = 0;
  // At or past the end the read succeeds with *got 0; across the end it is short: 256 bytes at
  // offset 256 of a 300-byte file give 44.
  if (static_cast<size_t>(offset) >= f->size()) return 0;
  *got = std::min(n, f->size() - static_cast<size_t>(offset));
  std::memcpy(buf, f->data() + offset, *got);
  return 0;
}

int MemoryFileSystem::pwrite(int fd, const void* buf, size_t n, off_t offset) {
  std::vector<uint8_t>* f = file(fd);
  if (f == nullptr) return EBADF;
  if (offset < 0) return EINVAL;
  ++writes_;
  // resize zero-fills a gap: 256 bytes written at offset 512 of an empty file make it 768 long,
  // the first 512 zero.
  if (f->size() < static_cast<size_t>(offset) + n) f->resize(static_cast<size_t>(offset) + n);
  if (n > 0) std::memcpy(f->data() + offset, buf, n);
  return 0;
}

int MemoryFileSystem::file_size(int fd, off_t* size) {
  std::vector<uint8_t>* f = file(fd);
  if (f == nullptr) return EBADF;
  *size = static_cast<off_t>(f->size());
  return 0;
}

int MemoryFileSystem::read_file(const std::string& path, std::string* contents) {
  auto it = files_.find(path);
  if (it == files_.end()) return ENOENT;
  contents->assign(it->second.begin(), it->second.end());
  return 0;
}

int MemoryFileSystem::replace_file(const std::string& path, std::string_view contents) {
  files_[path].assign(contents.begin(), contents.end());
  return 0;
}

int MemoryFileSystem::remove_file(const std::string& path) {
  return files_.erase(path) ? 0 : ENOENT;
}

}  // namespace quillary
