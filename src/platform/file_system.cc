#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/errors.h"

namespace quillary {

int error_code_for_errno(int err) {
  switch (err) {
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return error_code::kDriveNotReady;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return error_code::kDiskFull;
    case ENOENT:
      return error_code::kFileNotFound;
    case ELOOP:  // a symbolic link where the program's own file belongs
    default:
      return error_code::kDeviceIo;
  }
}

std::string file_error_text(int err) {
  return err == kNotRegularFile ? "not a regular file" : std::strerror(err);
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string installed_data_directory() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return "";
  std::string prefix = directory_of(directory_of(std::string(path, static_cast<size_t>(n))));
  if (prefix == "/") prefix.clear();
  return prefix + "/share/quillary";
}

// A data file is never reached through a symbolic link (ELOOP): a link planted in the
// data directory would send the program's writes into someone else's file. A file that
// another program left readable by others is made owner-only again, as the program
// creates its files; a file of another owner (EPERM) keeps its mode.
int PosixFileSystem::open_rw(const std::string& path, int* fd) {
  *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (*fd < 0) return errno;
  struct stat st {};
  if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    ::fchmod(*fd, 0600);
  }
  return 0;
}

int FileSystem::open_append(const std::string& path, int* fd) {
  return open_rw(path, fd);
}

int FileSystem::lock_open_file(int) {
  return 0;
}

int FileSystem::create_new_file(const std::string& path, int* fd) {
  if (file_exists(path)) return EEXIST;
  return open_rw(path, fd);
}

int FileSystem::file_id(const std::string&, FileId*) {
  return ENOSYS;
}

int FileSystem::append(int fd, const void* buf, size_t n) {
  off_t size = 0;
  if (const int err = file_size(fd, &size); err != 0) return err;
  return pwrite(fd, buf, n, size);
}

int FileSystem::entry_kind(const std::string& path, EntryKind* kind) {
  if (directory_exists(path)) {
    *kind = EntryKind::kDirectory;
    return 0;
  }
  if (!file_exists(path)) return ENOENT;
  *kind = EntryKind::kRegular;
  return 0;
}

int FileSystem::make_directory(const std::string&) {
  return ENOSYS;
}

int FileSystem::list_directory(const std::string&, std::vector<std::string>*) {
  return ENOSYS;
}

int FileSystem::rename(const std::string&, const std::string&) {
  return ENOSYS;
}

int FileSystem::remove_directory(const std::string&) {
  return ENOSYS;
}

// The printer file may be a symbolic link only to a character device (a printer port,
// /dev/null, /dev/full), which is how it is connected to the hardware; a link to
// anything else is refused (ELOOP) and its target is not opened. The printer file holds
// the printed registers and forms with the employees' social security numbers: a
// regular file that another program left readable by others is made owner-only again,
// as the data files are. A device (or a pipe) keeps its mode: it is not the program's.
int PosixFileSystem::open_append(const std::string& path, int* fd) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC;
  *fd = ::open(path.c_str(), kFlags | O_CREAT | O_NOFOLLOW, 0600);
  struct stat st {};
  if (*fd >= 0) {
    if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
      ::fchmod(*fd, 0600);
    }
    return 0;
  }
  if (errno != ELOOP) return errno;
  if (::stat(path.c_str(), &st) < 0 || !S_ISCHR(st.st_mode)) return ELOOP;
  *fd = ::open(path.c_str(), kFlags | O_NOCTTY);
  if (*fd < 0) return errno;
  // The link may have been changed between the two looks.
  if (::fstat(*fd, &st) < 0 || !S_ISCHR(st.st_mode)) {
    ::close(*fd);
    *fd = -1;
    return ELOOP;
  }
  return 0;
}

int PosixFileSystem::lock_open_file(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
}

// O_EXCL never follows a link and fails on any name that is there, a dangling link too.
int PosixFileSystem::create_new_file(const std::string& path, int* fd) {
  *fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  return *fd < 0 ? errno : 0;
}

int PosixFileSystem::append(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return 0;
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; what is not a regular
// file is then refused before anything reads it (a FIFO's read would wait as well).
int PosixFileSystem::open_read(const std::string& path, int* fd) {
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (*fd < 0) return errno;
  struct stat st {};
  int err = ::fstat(*fd, &st) < 0 ? errno : 0;
  if (err == 0 && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  if (err != 0) {
    ::close(*fd);
    *fd = -1;
  }
  return err;
}

int PosixFileSystem::entry_kind(const std::string& path, EntryKind* kind) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0) return errno;
  if (S_ISREG(st.st_mode)) {
    *kind = EntryKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    *kind = EntryKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    *kind = EntryKind::kLink;
  } else if (S_ISFIFO(st.st_mode)) {
    *kind = EntryKind::kFifo;
  } else {
    *kind = EntryKind::kOther;
  }
  return 0;
}

int PosixFileSystem::file_id(const std::string& path, FileId* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) < 0) return errno;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int PosixFileSystem::close(int fd) {
  return ::close(fd) < 0 ? errno : 0;
}

int PosixFileSystem::pread(int fd, void* buf, size_t n, off_t offset, size_t* got) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, offset + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return 0;
}

int PosixFileSystem::pwrite(int fd, const void* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, offset + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    done += static_cast<size_t>(r);
  }
  return 0;
}

int PosixFileSystem::file_size(int fd, off_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) < 0) return errno;
  *size = st.st_size;
  return 0;
}

namespace {

// FNV-1a over the fields that change when the file is written or replaced.
uint64_t version_of(const struct stat& st) {
  uint64_t h = 1469598103934665603ull;
  for (uint64_t v :
       {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
        static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_mtim.tv_sec),
        static_cast<uint64_t>(st.st_mtim.tv_nsec), static_cast<uint64_t>(st.st_ctim.tv_sec),
        static_cast<uint64_t>(st.st_ctim.tv_nsec)}) {
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
  }
  return h;
}

}  // namespace

int PosixFileSystem::file_version(int fd, uint64_t* version) {
  struct stat st {};
  if (::fstat(fd, &st) < 0) return errno;
  *version = version_of(st);
  return 0;
}

int PosixFileSystem::file_state(int fd, uint64_t* version, off_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) < 0) return errno;
  *version = version_of(st);
  *size = st.st_size;
  return 0;
}

int PosixFileSystem::read_file(const std::string& path, std::string* contents) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  contents->clear();
  char buf[4096];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    if (r == 0) break;
    contents->append(buf, static_cast<size_t>(r));
    if (contents->size() > (1u << 20)) break;  // these files are one short line
  }
  ::close(fd);
  return 0;
}

// The temporary file is made new (O_EXCL never follows a link): a stale one left by an
// earlier run, or a link planted in its place, is removed first (removing a link leaves
// its target alone). Anything else by that name (a directory) makes the replace fail.
int PosixFileSystem::replace_file(const std::string& path, std::string_view contents) {
  std::string temp = path + ".new";
  struct stat st {};
  if (::lstat(temp.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    if (::unlink(temp.c_str()) < 0) return errno;
  }
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  int err = pwrite(fd, contents.data(), contents.size(), 0);
  if (err == 0 && ::fsync(fd) < 0) err = errno;
  if (::close(fd) < 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) < 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // The new name must outlive a power loss too.
  return sync_directory(directory_of(path));
}

int PosixFileSystem::remove_file(const std::string& path) {
  return ::unlink(path.c_str()) < 0 ? errno : 0;
}

bool PosixFileSystem::directory_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

int PosixFileSystem::sync(int fd) {
  return ::fsync(fd) < 0 ? errno : 0;
}

int PosixFileSystem::sync_data(int fd) {
  return ::fdatasync(fd) < 0 ? errno : 0;
}

int PosixFileSystem::sync_directory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) < 0 ? errno : 0;
  // Some file systems cannot sync a directory; their names are durable anyway.
  if (err == EINVAL || err == EROFS) err = 0;
  ::close(fd);
  return err;
}

int PosixFileSystem::truncate(int fd, off_t length) {
  for (;;) {
    if (::ftruncate(fd, length) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int PosixFileSystem::lock(const std::string& path, bool exclusive, int* fd) {
  *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (*fd < 0 && !exclusive && (errno == EACCES || errno == EROFS)) {
    // A reader may look at a directory it cannot write.
    *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (*fd < 0) return errno;
  for (;;) {
    if (::flock(*fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
    if (errno != EINTR) break;
  }
  const int err = errno == EAGAIN ? EWOULDBLOCK : errno;
  ::close(*fd);
  *fd = -1;
  return err;
}

// A name that is already there is EEXIST only when it is a directory itself: a symbolic
// link there (to a directory or anything else) is ELOOP, so that nothing is ever
// written through it.
int PosixFileSystem::make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return 0;
  const int err = errno;
  struct stat st {};
  if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  }
  return err;
}

int PosixFileSystem::list_directory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  // Never through a symbolic link: a link planted where a folder is expected would hand
  // over the names of its target's files to be removed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  return err;
}

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) < 0 ? errno : 0;
}

int PosixFileSystem::remove_directory(const std::string& path) {
  return ::rmdir(path.c_str()) < 0 ? errno : 0;
}

}  // namespace quillary
