/*
 * Simulates a disk in maps of shared inodes and breaks it at a chosen operation. An operation that
 * counts asks alive(), checks its arguments and then passes gate(), which may refuse it before
 * contents or names change. names_, durable_names_ and open_ point to the same inodes, so a write
 * shows through each of them, and an inode without a name lives on while a descriptor or a durable
 * name still holds it. A test calls cut_at(), runs the code until the cut, then restart(), which
 * must come before further calls can succeed after a stopping cut.
 */
#include "testing/crash_file_system.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace quillary::testing {

const char* mode_name(CrashFileSystem::Mode mode) {
  switch (mode) {
    case CrashFileSystem::Mode::kKill:
      return "Kill";
    case CrashFileSystem::Mode::kPowerLoss:
      return "PowerLoss";
    case CrashFileSystem::Mode::kFull:
      return "DiskFull";
    case CrashFileSystem::Mode::kIo:
      return "IoError";
  }
  return "?";
}

CrashFileSystem::CrashFileSystem() = default;
CrashFileSystem::~CrashFileSystem() = default;

// Counting starts afresh here, so n is relative to this call. It also revives a dead file system,
// but unlike restart() keeps the current contents and the open files.
void CrashFileSystem::cut_at(Mode mode, long n) {
  armed_ = true;
  mode_ = mode;
  cut_ = n;
  counted_ = 0;
  cut_reached_ = false;
  dead_ = false;
}

// Stops the counting only: after a stopping cut calls still fail with EIO. A restart() that
// follows keeps the current contents even in kPowerLoss, since it looks at armed_.
void CrashFileSystem::disarm() {
  armed_ = false;
}

int CrashFileSystem::gate(Kind kind) {
  if (dead_) return EIO;
  if (!armed_) return 0;
  // Returning before the increment keeps syncs out of the count, so that n means the n-th write in
  // the modes other than kPowerLoss.
  if (kind == Kind::kSync && mode_ != Mode::kPowerLoss) return 0;
  // Equality, not >=, makes the error modes fail once: with kFull and n = 2, the first write
  // passes, the second gets ENOSPC, and the third counts as 3 and passes.
  if (++counted_ != cut_) return 0;
  cut_reached_ = true;
  switch (mode_) {
    case Mode::kKill:
    case Mode::kPowerLoss:
      dead_ = true;
      return EIO;
    case Mode::kFull:
      return ENOSPC;
    case Mode::kIo:
      return EIO;
  }
  return EIO;
}

// The roll-back depends on the armed mode, not on a cut having been reached, so a test can lose
// power after the last operation too. cut_reached_ is left as it is, to be asked afterwards.
void CrashFileSystem::restart() {
  if (armed_ && mode_ == Mode::kPowerLoss) {
    names_ = durable_names_;
    for (auto& [path, inode] : names_) {
      // A file whose name was made durable but whose bytes never were comes back empty, as its
      // durable content is still the initial one.
      inode->current = inode->durable;
      // The content may have gone back, so the version has to move on, or a reader that kept the
      // old number would take the file for unchanged.
      changed(*inode);
    }
  }
  open_.clear();
  armed_ = false;
  dead_ = false;
  counted_ = 0;
}

// Copying the map copies pointers, not inodes, so the contents need their own pass.
void CrashFileSystem::settle() {
  durable_names_ = names_;
  for (auto& [path, inode] : names_) inode->durable = inode->current;
}

FileSnapshot CrashFileSystem::snapshot(const std::vector<std::string>& paths) const {
  FileSnapshot out;
  for (const std::string& path : paths) {
    auto it = names_.find(path);
    out[path] = it == names_.end()
                    ? std::string()
                    : std::string(it->second->current.begin(), it->second->current.end());
  }
  return out;
}

CrashFileSystem::OpenFile* CrashFileSystem::open_file(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

// Gives the path a new inode even when the name is taken; descriptors open on the former one keep
// reading and writing that.
std::shared_ptr<CrashFileSystem::Inode> CrashFileSystem::create(const std::string& path) {
  auto inode = std::make_shared<Inode>();
  inode->id = next_inode_++;
  names_[path] = inode;
  return inode;
}

int CrashFileSystem::open_rw(const std::string& path, int* fd) {
  if (int err = alive(); err != 0) return err;
  // A missing file is created, a missing directory is not. The creation passes no gate(), so it is
  // never the cut.
  if (directories_.count(directory_of(path)) == 0) return ENOENT;
  auto it = names_.find(path);
  std::shared_ptr<Inode> inode = it == names_.end() ? create(path) : it->second;
  *fd = next_fd_++;
  open_[*fd] = {path, inode, 0};
  return 0;
}

int CrashFileSystem::open_read(const std::string& path, int* fd) {
  if (int err = alive(); err != 0) return err;
  // Checked first because open_rw() would create the file.
  if (names_.count(path) == 0) return ENOENT;
  return open_rw(path, fd);
}

int CrashFileSystem::close(int fd) {
  // A dead program's files are closed too; it just cannot hear about it.
  const bool known = open_.erase(fd) != 0;
  if (int err = alive(); err != 0) return err;
  return known ? 0 : EBADF;
}

int CrashFileSystem::pread(int fd, void* buf, size_t n, off_t offset, size_t* got) {
  if (int err = alive(); err != 0) return err;
  OpenFile* f = open_file(fd);
  if (f == nullptr) return EBADF;
  if (offset < 0) return EINVAL;
  const std::vector<uint8_t>& bytes = f->inode->current;
  *got = 0;
  if (static_cast<size_t>(offset) >= bytes.size()) return 0;
  *got = std::min(n, bytes.size() - static_cast<size_t>(offset));
  // At the end of the file the read is short: with 10 bytes, offset 8 and n = 5, *got is 2.
  std::memcpy(buf, bytes.data() + offset, *got);
  return 0;
}

int CrashFileSystem::pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (int err = alive(); err != 0) return err;
  OpenFile* f = open_file(fd);
  if (f == nullptr) return EBADF;
  if (offset < 0) return EINVAL;
  // Comes after the argument checks, so a call refused with EBADF or EINVAL does not use up a
  // count.
  if (int err = gate(Kind::kWrite); err != 0) return err;
  std::vector<uint8_t>& bytes = f->inode->current;
  // A write beyond the end fills the gap with zeros: 4 bytes at offset 6 turn a file of 3 bytes
  // into one of 10, with bytes 3 to 5 zero.
  if (bytes.size() < static_cast<size_t>(offset) + n) bytes.resize(static_cast<size_t>(offset) + n);
  if (n > 0) std::memcpy(bytes.data() + offset, buf, n);
  changed(*f->inode);
  if (observer_) observer_(f->path, offset, static_cast<const uint8_t*>(buf), n);
  return 0;
}

int CrashFileSystem::truncate(int fd, off_t length) {
  if (int err = alive(); err != 0) return err;
  OpenFile* f = open_file(fd);
  if (f == nullptr) return EBADF;
  if (length < 0) return EINVAL;
  if (int err = gate(Kind::kWrite); err != 0) return err;
  f->inode->current.resize(static_cast<size_t>(length));
  changed(*f->inode);
  return 0;
}

int CrashFileSystem::file_size(int fd, off_t* size) {
  if (int err = alive(); err != 0) return err;
  OpenFile* f = open_file(fd);
  if (f == nullptr) return EBADF;
  *size = static_cast<off_t>(f->inode->current.size());
  return 0;
}

int CrashFileSystem::file_version(int fd, uint64_t* version) {
  if (int err = alive(); err != 0) return err;
  OpenFile* f = open_file(fd);
  if (f == nullptr) return EBADF;
  *version = f->inode->id << 40 ^ f->inode->changes;
  return 0;
}

int CrashFileSystem::read_file(const std::string& path, std::string* contents) {
  if (int err = alive(); err != 0) return err;
  auto it = names_.find(path);
  if (it == names_.end()) return ENOENT;
  contents->assign(it->second->current.begin(), it->second->current.end());
  return 0;
}

int CrashFileSystem::replace_file(const std::string& path, std::string_view contents) {
  if (int err = alive(); err != 0) return err;
  if (directories_.count(directory_of(path)) == 0) return ENOENT;
  // As the Posix one does it: a temporary file, its fsync, the rename, the directory's
  // fsync; each step can be the cut.
  const std::string temp = path + ".new";
  // In kPowerLoss the cuts are 1 the temporary file, 2 its sync, 3 the rename and 4 the directory
  // sync; in the other modes only 1 and 3 count, as 1 and 2.
  if (int err = gate(Kind::kWrite); err != 0) return err;
  std::shared_ptr<Inode> inode = create(temp);
  inode->current.assign(contents.begin(), contents.end());
  // A live program cleans up its temporary file after an error; a dead one cannot, so the next run
  // finds it after a kill.
  auto give_up = [&](int err) {
    if (!dead_) names_.erase(temp);
    return err;
  };
  if (int err = gate(Kind::kSync); err != 0) return give_up(err);
  inode->durable = inode->current;
  if (int err = gate(Kind::kWrite); err != 0) return give_up(err);
  names_.erase(temp);
  names_[path] = inode;
  // If this fails, the running program already sees the new file, but the durable name still leads
  // to the old inode, which a power loss brings back.
  return sync_directory(directory_of(path));
}

int CrashFileSystem::remove_file(const std::string& path) {
  if (int err = alive(); err != 0) return err;
  if (names_.count(path) == 0) return ENOENT;
  if (int err = gate(Kind::kWrite); err != 0) return err;
  // Only the current name goes; the durable one stays until sync_directory(), so a power loss
  // before that brings the file back.
  names_.erase(path);
  return 0;
}

bool CrashFileSystem::directory_exists(const std::string& path) {
  return !dead_ && directories_.count(path) != 0;
}

bool CrashFileSystem::file_exists(const std::string& path) {
  return !dead_ && names_.count(path) != 0;
}

int CrashFileSystem::sync(int fd) {
  if (int err = alive(); err != 0) return err;
  OpenFile* f = open_file(fd);
  if (f == nullptr) return EBADF;
  if (int err = gate(Kind::kSync); err != 0) return err;
  f->inode->durable = f->inode->current;
  return 0;
}

// Drops the directory's durable names before copying the current ones, so that deletions and the
// old names of renamed files become durable too. File contents are not touched; they need sync().
int CrashFileSystem::sync_directory(const std::string& path) {
  if (int err = alive(); err != 0) return err;
  if (directories_.count(path) == 0) return ENOENT;
  if (int err = gate(Kind::kSync); err != 0) return err;
  for (auto it = durable_names_.begin(); it != durable_names_.end();) {
    it = directory_of(it->first) == path ? durable_names_.erase(it) : std::next(it);
  }
  for (const auto& [name, inode] : names_) {
    if (directory_of(name) == path) durable_names_[name] = inode;
  }
  return 0;
}

int CrashFileSystem::lock(const std::string& path, bool exclusive, int* fd) {
  if (int err = alive(); err != 0) return err;
  // The conflict is looked for before the open, so a refused lock leaves no descriptor and creates
  // no file. Shared locks on one path go together; an exclusive one, held or asked for, does not.
  for (const auto& [other_fd, f] : open_) {
    if (f.path != path || f.lock == 0) continue;
    if (f.lock == 2 || exclusive) return EWOULDBLOCK;
  }
  if (int err = open_rw(path, fd); err != 0) return err;
  open_[*fd].lock = exclusive ? 2 : 1;
  return 0;
}

int CrashFileSystem::entry_kind(const std::string& path, EntryKind* kind) {
  if (int err = alive(); err != 0) return err;
  if (directories_.count(path) != 0) {
    *kind = EntryKind::kDirectory;
  } else if (names_.count(path) != 0) {
    *kind = EntryKind::kRegular;
  } else {
    return ENOENT;
  }
  return 0;
}

int CrashFileSystem::make_directory(const std::string& path) {
  if (int err = alive(); err != 0) return err;
  if (directories_.count(path) != 0 || names_.count(path) != 0) return EEXIST;
  if (directories_.count(directory_of(path)) == 0) return ENOENT;
  if (int err = gate(Kind::kWrite); err != 0) return err;
  directories_.insert(path);
  return 0;
}

int CrashFileSystem::list_directory(const std::string& path, std::vector<std::string>* names) {
  if (int err = alive(); err != 0) return err;
  if (directories_.count(path) == 0) return ENOENT;
  names->clear();
  for (const auto& [name, inode] : names_) {
    if (directory_of(name) == path) names->push_back(base_name(name));
  }
  for (const std::string& name : directories_) {
    // The name != path test keeps a directory that counts as its own parent out of its own list.
    if (name != path && directory_of(name) == path) names->push_back(base_name(name));
  }
  return 0;
}

// A file replaces an existing file of the new name, while a directory needs an unused one. A
// file's new name waits for sync_directory(); a directory moves in both name maps at once.
int CrashFileSystem::rename(const std::string& from, const std::string& to) {
  if (int err = alive(); err != 0) return err;
  if (directories_.count(directory_of(to)) == 0) return ENOENT;
  if (auto it = names_.find(from); it != names_.end()) {
    if (directories_.count(to) != 0) return EISDIR;
    if (int err = gate(Kind::kWrite); err != 0) return err;
    std::shared_ptr<Inode> inode = it->second;
    names_.erase(it);
    names_[to] = inode;
    return 0;
  }
  if (directories_.count(from) == 0) return ENOENT;
  if (directories_.count(to) != 0 || names_.count(to) != 0) return EEXIST;
  if (int err = gate(Kind::kWrite); err != 0) return err;
  // The slash keeps siblings out: renaming "a" to "b" turns "a/x" into "b/x" and leaves "ab"
  // alone.
  const std::string prefix = from + "/";
  auto move_names = [&](Names& names) {
    Names out;
    for (auto& [name, inode] : names) {
      out[name.rfind(prefix, 0) == 0 ? to + name.substr(from.size()) : name] = inode;
    }
    names = std::move(out);
  };
  move_names(names_);
  move_names(durable_names_);
  std::set<std::string> directories;
  for (const std::string& name : directories_) {
    directories.insert(name == from || name.rfind(prefix, 0) == 0 ? to + name.substr(from.size())
                                                                  : name);
  }
  directories_ = std::move(directories);
  return 0;
}

int CrashFileSystem::remove_directory(const std::string& path) {
  if (int err = alive(); err != 0) return err;
  std::vector<std::string> names;
  // Looks for entries before gate(), so a refusal with ENOTEMPTY is not counted.
  if (int err = list_directory(path, &names); err != 0) return err;
  if (!names.empty()) return ENOTEMPTY;
  if (int err = gate(Kind::kWrite); err != 0) return err;
  directories_.erase(path);
  return 0;
}

}  // namespace quillary::testing
