// A file system held in memory that can simulate the death of the program and the loss
// of power, for the crash tests of the storage layer.
//
// Each file is an inode with a current content (what the running program reads: the
// page cache) and a durable content (what is on the platter). Each directory maps names
// to inodes, again once as the running program sees it and once as it is durable.
// sync(fd) makes the file's current content durable; sync_directory(dir) makes the
// names of that directory durable (creations, renames, deletions). Directories are
// "." and those made with make_directory().
//
// cut_at() arms a counter of operations. In the two stopping modes the n-th counted
// operation does not happen and every later call of any kind fails with EIO, so that
// nothing after the cut reaches the files, as if the program died right there:
//   kKill       counts writes (pwrite, truncate, remove, the steps of replace_file);
//               what survives is the current contents (a killed process leaves the
//               page cache behind);
//   kPowerLoss  counts writes, syncs and directory syncs; what survives is only the
//               durable contents under the durable names.
// In the two error modes the n-th write fails once and everything after works:
//   kFull       with ENOSPC (a full disk during one write);
//   kIo         with EIO.
// restart() then gives the state that the next run of the program sees.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quillary::testing {

// File name -> bytes.
using FileSnapshot = std::map<std::string, std::string>;

class CrashFileSystem : public FileSystem {
 public:
  enum class Mode { kKill, kPowerLoss, kFull, kIo };
  // Called after every pwrite that reached the files, with the file's path (the name
  // it was opened by).
  using WriteObserver =
      std::function<void(const std::string& path, off_t offset, const uint8_t* data, size_t n)>;

  CrashFileSystem();
  ~CrashFileSystem() override;

  // Arms the counter: the n-th (from 1) counted operation from now on is the cut.
  void cut_at(Mode mode, long n);
  void disarm();
  // True once the armed operation was reached (and refused).
  bool cut_reached() const { return cut_reached_; }
  // Operations counted since cut_at() (the counted kinds of the armed mode).
  long counted() const { return counted_; }

  // The state the next run of the program sees: after a power loss every file has its
  // durable content and every directory its durable names (files never made durable
  // are gone); after a kill, or an error, the current contents stay. Open files and
  // locks are dropped and the counter disarmed.
  void restart();
  // Makes every file and every name durable (a fixture that has been on the disk for a
  // long time).
  void settle();

  void set_write_observer(WriteObserver observer) { observer_ = std::move(observer); }

  // The current bytes of the named files; a missing file is the same as an empty one.
  FileSnapshot snapshot(const std::vector<std::string>& paths) const;
  bool has_file(const std::string& path) const { return names_.count(path) != 0; }

  int open_rw(const std::string& path, int* fd) override;
  int open_read(const std::string& path, int* fd) override;
  int close(int fd) override;
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override;
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override;
  int file_size(int fd, off_t* size) override;
  int file_version(int fd, uint64_t* version) override;
  int read_file(const std::string& path, std::string* contents) override;
  int replace_file(const std::string& path, std::string_view contents) override;
  int remove_file(const std::string& path) override;
  bool directory_exists(const std::string& path) override;
  bool file_exists(const std::string& path) override;
  int sync(int fd) override;
  int sync_directory(const std::string& path) override;
  int truncate(int fd, off_t length) override;
  // Locks between the holders inside this process, as flock does between processes;
  // a lock ends when its fd is closed or at restart().
  int lock(const std::string& path, bool exclusive, int* fd) override;
  // A directory and its renames are durable at once (only the names of files wait for
  // sync_directory); making, renaming and removing count as writes.
  int entry_kind(const std::string& path, EntryKind* kind) override;
  int make_directory(const std::string& path) override;
  int list_directory(const std::string& path, std::vector<std::string>* names) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove_directory(const std::string& path) override;

 private:
  struct Inode {
    uint64_t id = 0;
    uint64_t changes = 0;
    std::vector<uint8_t> current;
    std::vector<uint8_t> durable;
  };
  struct OpenFile {
    std::string path;
    std::shared_ptr<Inode> inode;
    int lock = 0;  // 0 none, 1 shared, 2 exclusive
  };
  using Names = std::map<std::string, std::shared_ptr<Inode>>;  // full path -> inode
  enum class Kind { kWrite, kSync };

  // 0 when the operation may go ahead, else the errno value it fails with. Counts the
  // operation when it is of a kind the armed mode counts.
  int gate(Kind kind);
  // 0, or EIO once the program is dead.
  int alive() const { return dead_ ? EIO : 0; }
  OpenFile* open_file(int fd);
  std::shared_ptr<Inode> create(const std::string& path);
  void changed(Inode& inode) { ++inode.changes; }

  Names names_;          // as the running program sees them
  Names durable_names_;  // as they survive a power loss
  std::set<std::string> directories_{"."};
  std::map<int, OpenFile> open_;
  int next_fd_ = 3;
  uint64_t next_inode_ = 1;

  bool armed_ = false;
  Mode mode_ = Mode::kKill;
  long cut_ = 0;
  long counted_ = 0;
  bool cut_reached_ = false;
  bool dead_ = false;
  WriteObserver observer_;
};

// "Kill", "PowerLoss", "DiskFull", "IoError".
const char* mode_name(CrashFileSystem::Mode mode);
inline void PrintTo(CrashFileSystem::Mode mode, std::ostream* out) {
  *out << mode_name(mode);
}

}  // namespace quillary::testing
