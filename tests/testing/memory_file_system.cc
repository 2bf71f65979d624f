/*
 * Keeps each file as a byte vector under its path, with descriptors, locks and made directories in
 * containers of their own. Opening hands out a new descriptor that stands for a path, and the
 * calls that take a descriptor find the bytes through it, so two descriptors of one path see each
 * other's writes at once. A lock is an ordinary descriptor with a second entry that close uses to
 * release it. Failures come back as errno values and success as 0.
 */
#include "testing/memory_file_system.h"

#include <errno.h>

#include <cstring>

namespace quillary {

// Gives null for a descriptor that is not open, which the callers turn into EBADF. The pointer
// stays good while other files are added, since a std::map does not move its elements.
std::vector<uint8_t>* MemoryFileSystem::file(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &files_[it->second];
}

int MemoryFileSystem::open_rw(const std::string& path, int* fd) {
  // Looking the path up creates an empty file when there is none and leaves existing bytes alone.
  files_[path];
  *fd = next_fd_++;
  // Numbers only count up, so a closed descriptor is not handed out again for another file.
  open_[*fd] = path;
  return 0;
}

int MemoryFileSystem::open_read(const std::string& path, int* fd) {
  // This test has to come first, because open_rw would create the missing file.
  if (!exists(path)) return ENOENT;
  return open_rw(path, fd);
}

int MemoryFileSystem::close(int fd) {
  // A lock's descriptor is in both maps: its hold is given back here, and the shared last step
  // then closes it like any other.
  if (auto it = lock_fds_.find(fd); it != lock_fds_.end()) {
    LockHolders& h = locks_[it->second.first];
    (it->second.second ? h.exclusive : h.shared) -= 1;
    lock_fds_.erase(it);
  }
  return open_.erase(fd) ? 0 : EBADF;
}

int MemoryFileSystem::sync(int fd) {
  return file(fd) == nullptr ? EBADF : 0;
}

int MemoryFileSystem::truncate(int fd, off_t length) {
  std::vector<uint8_t>* f = file(fd);
  if (f == nullptr) return EBADF;
  if (length < 0) return EINVAL;
  // Growing the file fills the new part with zero bytes.
  f->resize(static_cast<size_t>(length));
  return 0;
}

int MemoryFileSystem::lock(const std::string& path, bool exclusive, int* fd) {
  LockHolders& h = locks_[path];
  // With two shared holders a third shared lock is granted and an exclusive one refused. A refusal
  // opens no descriptor; a grant also creates the file if it is missing.
  if (h.exclusive > 0 || (exclusive && h.shared > 0)) return EWOULDBLOCK;
  open_rw(path, fd);
  (exclusive ? h.exclusive : h.shared) += 1;
  lock_fds_[*fd] = {path, exclusive};
  return 0;
}

int MemoryFileSystem::pread(int fd, void* buf, size_t n, off_t offset, size_t* got) {
  std::vector<uint8_t>* f = file(fd);
  if (f == nullptr) return EBADF;
  if (offset < 0) return EINVAL;
  ++reads_;
  *got = 0;
  // Starting at or past the end is a success with no bytes. A read of 4 at offset 8 in a 10-byte
  // file gets 2.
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
  if (n == 0) return 0;  // a real write of nothing leaves the file alone
  // Writing 4 bytes at offset 20 of a 10-byte file makes it 24 long, with zeros in bytes 10 to 19.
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

// Folds the length and then each byte into one number. It is not a counter: writing the same bytes
// again leaves the version as it was.
int MemoryFileSystem::file_version(int fd, uint64_t* version) {
  std::vector<uint8_t>* f = file(fd);
  if (f == nullptr) return EBADF;
  uint64_t h = 1469598103934665603ull ^ f->size();
  for (uint8_t b : *f) h = (h ^ b) * 1099511628211ull;
  *version = h;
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

int MemoryFileSystem::entry_kind(const std::string& path, EntryKind* kind) {
  if (exists(path)) {
    *kind = EntryKind::kRegular;
    return 0;
  }
  if (path != "." && directories_.count(path) == 0) return ENOENT;
  *kind = EntryKind::kDirectory;
  return 0;
}

int MemoryFileSystem::make_directory(const std::string& path) {
  if (exists(path)) return EEXIST;
  return directories_.insert(path).second ? 0 : EEXIST;
}

int MemoryFileSystem::list_directory(const std::string& path, std::vector<std::string>* names) {
  // Cleared before the check, so a failed call leaves no old names behind.
  names->clear();
  if (path != "." && directories_.count(path) == 0) return ENOENT;
  for (const auto& [name, bytes] : files_) {
    // Only entries whose directory is exactly path are listed, files first and then directories,
    // each group in sorted order.
    if (directory_of(name) == path) names->push_back(base_name(name));
  }
  for (const std::string& name : directories_) {
    if (directory_of(name) == path) names->push_back(base_name(name));
  }
  return 0;
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  if (auto it = files_.find(from); it != files_.end()) {
    if (directories_.count(to) != 0) return EISDIR;
    // The bytes are taken out before the erase destroys them. A file already at the new path is
    // replaced, and renaming a file to its own name keeps its contents.
    std::vector<uint8_t> bytes = std::move(it->second);
    files_.erase(it);
    files_[to] = std::move(bytes);
    return 0;
  }
  if (directories_.count(from) == 0) return ENOENT;
  if (exists(to) || directories_.count(to) != 0) return EEXIST;
  // The slash keeps similar names apart: renaming "a" to "b" turns "a/x" into "b/x" but leaves
  // "ab/x" alone.
  const std::string prefix = from + "/";
  auto moved = [&](const std::string& name) { return to + name.substr(from.size()); };
  // Keys of a map cannot be changed in place, so a new map is filled and swapped in; the byte
  // vectors are moved, not copied.
  std::map<std::string, std::vector<uint8_t>> files;
  for (auto& [name, bytes] : files_) {
    files[name.rfind(prefix, 0) == 0 ? moved(name) : name] = std::move(bytes);
  }
  files_ = std::move(files);
  std::set<std::string> directories;
  for (const std::string& name : directories_) {
    // The directory's own name has no slash after it and needs a test of its own beside the
    // prefix.
    directories.insert(name == from || name.rfind(prefix, 0) == 0 ? moved(name) : name);
  }
  directories_ = std::move(directories);
  return 0;
}

int MemoryFileSystem::remove_directory(const std::string& path) {
  if (directories_.count(path) == 0) return ENOENT;
  std::vector<std::string> names;
  list_directory(path, &names);
  // Files and directories both count, so everything inside must be removed first.
  if (!names.empty()) return ENOTEMPTY;
  directories_.erase(path);
  return 0;
}

}  // namespace quillary
