// A file system double that fails a chosen call, for the write-point tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quillary {

// Passes everything to another file system, but fails the n-th call of a chosen kind
// (counted from 1 after arm()) with a chosen errno value.
class FaultFileSystem : public FileSystem {
 public:
  enum class Op {
    kOpen,
    kRead,
    kWrite,
    kSize,
    kReadFile,
    kReplace,
    kRemove,
    kSync,
    kTruncate,
    kDirectory
  };
  explicit FaultFileSystem(FileSystem& base) : base_(base) {}
  void arm(Op op, long nth, int err) {
    op_ = op;
    countdown_ = nth;
    err_ = err;
    sticky_ = false;
  }
  // Like arm(), but every later call of that kind fails too.
  void arm_sticky(Op op, long nth, int err) {
    arm(op, nth, err);
    sticky_ = true;
  }
  void disarm() { countdown_ = 0; }
  // True once the armed call has failed.
  bool tripped() const { return tripped_; }

  int open_rw(const std::string& path, int* fd) override;
  // Counts as kOpen.
  int open_read(const std::string& path, int* fd) override;
  // Count as kOpen and kWrite.
  int open_append(const std::string& path, int* fd) override;
  int append(int fd, const void* buf, size_t n) override;
  int close(int fd) override { return base_.close(fd); }
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override;
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override;
  int file_size(int fd, off_t* size) override;
  int file_version(int fd, uint64_t* version) override { return base_.file_version(fd, version); }
  int read_file(const std::string& path, std::string* contents) override;
  int replace_file(const std::string& path, std::string_view contents) override;
  int remove_file(const std::string& path) override;
  bool directory_exists(const std::string& path) override { return base_.directory_exists(path); }
  bool file_exists(const std::string& path) override { return base_.file_exists(path); }
  // Both kinds of sync count as kSync.
  int sync(int fd) override;
  int sync_directory(const std::string& path) override;
  int truncate(int fd, off_t length) override;
  int lock(const std::string& path, bool exclusive, int* fd) override {
    return base_.lock(path, exclusive, fd);
  }
  // Making, renaming and removing count as kDirectory; listing is never failed.
  int entry_kind(const std::string& path, EntryKind* kind) override {
    return base_.entry_kind(path, kind);
  }
  int make_directory(const std::string& path) override;
  int list_directory(const std::string& path, std::vector<std::string>* names) override {
    return base_.list_directory(path, names);
  }
  int rename(const std::string& from, const std::string& to) override;
  int remove_directory(const std::string& path) override;

 private:
  bool fail(Op op);
  FileSystem& base_;
  Op op_ = Op::kOpen;
  long countdown_ = 0;
  int err_ = 0;
  bool sticky_ = false;
  bool tripped_ = false;
};

}  // namespace quillary
