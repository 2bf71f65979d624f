// A file system held in memory, for the index tests and the index fuzzer: files are
// byte vectors by path, every directory exists (a file can be made in any), and the
// directories made with make_directory are listed and renamed with what is in them.
// Reads past the end give nothing, as on a real file.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quillary {

class MemoryFileSystem : public FileSystem {
 public:
  int open_rw(const std::string& path, int* fd) override;
  int open_read(const std::string& path, int* fd) override;
  int close(int fd) override;
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override;
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override;
  int file_size(int fd, off_t* size) override;
  // A hash of the contents, so that a change through contents() shows too.
  int file_version(int fd, uint64_t* version) override;
  int read_file(const std::string& path, std::string* contents) override;
  int replace_file(const std::string& path, std::string_view contents) override;
  int remove_file(const std::string& path) override;
  bool directory_exists(const std::string&) override { return true; }
  bool file_exists(const std::string& path) override { return exists(path); }
  int sync(int fd) override;
  int sync_directory(const std::string&) override { return 0; }
  int truncate(int fd, off_t length) override;
  // Locks between the holders inside this process, as flock does between processes.
  int lock(const std::string& path, bool exclusive, int* fd) override;
  // Files and the directories made with make_directory ("." too).
  int entry_kind(const std::string& path, EntryKind* kind) override;
  int make_directory(const std::string& path) override;
  int list_directory(const std::string& path, std::vector<std::string>* names) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove_directory(const std::string& path) override;

  // The bytes of a file (created empty when missing).
  std::vector<uint8_t>& contents(const std::string& path) { return files_[path]; }
  bool exists(const std::string& path) const { return files_.count(path) != 0; }
  long reads() const { return reads_; }
  long writes() const { return writes_; }

 private:
  std::vector<uint8_t>* file(int fd);
  std::map<std::string, std::vector<uint8_t>> files_;
  std::set<std::string> directories_;
  std::map<int, std::string> open_;
  struct LockHolders {
    int exclusive = 0;
    int shared = 0;
  };
  std::map<std::string, LockHolders> locks_;
  std::map<int, std::pair<std::string, bool>> lock_fds_;  // fd: path, exclusive
  int next_fd_ = 3;
  long reads_ = 0;
  long writes_ = 0;
};

}  // namespace quillary
