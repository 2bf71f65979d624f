/*
 * Each forwarding method first asks fail() whether this call is the one to break. If so, it
 * returns the armed errno value and the wrapped file system is not called, so a failed write
 * leaves no partial data behind. Otherwise the call goes through and the base's own result comes
 * back unchanged.
 */
#include "testing/fault_file_system.h"

namespace quillary {

// Calls of another kind return at once and do not move the countdown. Armed with nth 3, the
// countdown goes from 3 to 2 to 1 to 0: two calls pass and the third fails.
bool FaultFileSystem::fail(Op op) {
  if (op != op_) return false;
  // Tested before the countdown, which stands at 0 after the trip and would let the later calls
  // through.
  if (tripped_ && sticky_) return true;
  // 0 is also the starting value, so nothing fails before arm().
  if (countdown_ <= 0) return false;
  if (--countdown_ == 0) {
    tripped_ = true;
    return true;
  }
  return false;
}

int FaultFileSystem::open_rw(const std::string& path, int* fd) {
  if (fail(Op::kOpen)) return err_;
  return base_.open_rw(path, fd);
}
int FaultFileSystem::open_read(const std::string& path, int* fd) {
  if (fail(Op::kOpen)) return err_;
  return base_.open_read(path, fd);
}
int FaultFileSystem::open_append(const std::string& path, int* fd) {
  if (fail(Op::kOpen)) return err_;
  return base_.open_append(path, fd);
}
int FaultFileSystem::append(int fd, const void* buf, size_t n) {
  if (fail(Op::kWrite)) return err_;
  return base_.append(fd, buf, n);
}
int FaultFileSystem::pread(int fd, void* buf, size_t n, off_t offset, size_t* got) {
  if (fail(Op::kRead)) return err_;
  return base_.pread(fd, buf, n, offset, got);
}
int FaultFileSystem::pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (fail(Op::kWrite)) return err_;
  return base_.pwrite(fd, buf, n, offset);
}
int FaultFileSystem::file_size(int fd, off_t* size) {
  if (fail(Op::kSize)) return err_;
  return base_.file_size(fd, size);
}
int FaultFileSystem::read_file(const std::string& path, std::string* contents) {
  if (fail(Op::kReadFile)) return err_;
  return base_.read_file(path, contents);
}
int FaultFileSystem::replace_file(const std::string& path, std::string_view contents) {
  if (fail(Op::kReplace)) return err_;
  return base_.replace_file(path, contents);
}
int FaultFileSystem::remove_file(const std::string& path) {
  if (fail(Op::kRemove)) return err_;
  return base_.remove_file(path);
}
int FaultFileSystem::sync(int fd) {
  if (fail(Op::kSync)) return err_;
  return base_.sync(fd);
}
int FaultFileSystem::sync_directory(const std::string& path) {
  // Shares one countdown with sync(): after one file sync, this can be the second call.
  if (fail(Op::kSync)) return err_;
  return base_.sync_directory(path);
}
int FaultFileSystem::truncate(int fd, off_t length) {
  if (fail(Op::kTruncate)) return err_;
  return base_.truncate(fd, length);
}

int FaultFileSystem::make_directory(const std::string& path) {
  if (fail(Op::kDirectory)) return err_;
  return base_.make_directory(path);
}
int FaultFileSystem::rename(const std::string& from, const std::string& to) {
  if (fail(Op::kDirectory)) return err_;
  return base_.rename(from, to);
}
int FaultFileSystem::remove_directory(const std::string& path) {
  if (fail(Op::kDirectory)) return err_;
  return base_.remove_directory(path);
}

}  // namespace quillary
