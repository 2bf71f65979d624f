// The file operations the program uses, behind an interface so that tests can inject
// failures. Every operation returns 0 or an errno value; callers turn errno values into
// the program's error codes (error_code_for_errno).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

// What open_read returns for a name that is there but is neither a regular file nor a
// directory (a FIFO, a socket, a device): such a thing is never read as a file.
inline constexpr int kNotRegularFile = EINVAL;
// An errno value as a reader of the tools' messages should see it: strerror's text, but
// "not a regular file" for kNotRegularFile.
std::string file_error_text(int err);

// What a name in a directory is, without following a symbolic link.
enum class EntryKind { kRegular, kDirectory, kLink, kFifo, kOther };

// Which file a name reaches: two names of one file have the same device and inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens for reading and writing, creating the file (owner-only) when missing. A
  // symbolic link is refused (ELOOP); an existing file readable or writable by others
  // is made owner-only.
  virtual int open_rw(const std::string& path, int* fd) = 0;
  // Opens an existing regular file for reading only (ENOENT when it is missing), for
  // readers that must work in a directory they cannot write. A symbolic link is refused
  // (ELOOP), a directory (EISDIR) and anything else that is not a regular file
  // (kNotRegularFile) too, without waiting (a FIFO never blocks the open).
  virtual int open_read(const std::string& path, int* fd) = 0;
  // Opens for appending, write only, creating the file (owner-only) when missing: the
  // printer file, which may also be a device or a pipe, or a symbolic link to a
  // character device (a link to anything else is refused: ELOOP). A regular file
  // readable or writable by others is made owner-only; a device is left as it is. The
  // default opens as open_rw.
  virtual int open_append(const std::string& path, int* fd);
  // Takes an exclusive advisory lock on an open file without waiting, held until fd is
  // closed: EWOULDBLOCK when another opening of the file holds one (in this process or
  // another). The default, a file system without locks, takes none and returns 0.
  virtual int lock_open_file(int fd);
  // Creates a file that is not there yet, owner-only, for writing: EEXIST when the name
  // is taken by anything, a symbolic link included (never followed). The default
  // refuses a name file_exists knows and opens the rest with open_rw.
  virtual int create_new_file(const std::string& path, int* fd);
  // Writes n bytes at the end of a file opened with open_append. The default writes at
  // the file's size.
  virtual int append(int fd, const void* buf, size_t n);
  virtual int close(int fd) = 0;
  // Reads up to n bytes at offset; *got is how many came (0 at or past the end).
  virtual int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) = 0;
  virtual int pwrite(int fd, const void* buf, size_t n, off_t offset) = 0;
  virtual int file_size(int fd, off_t* size) = 0;
  // A value that changes whenever the file is changed or replaced (device, inode,
  // length and change times), so that a cache can tell that someone else wrote it.
  virtual int file_version(int fd, uint64_t* version) = 0;
  // Both at once (one fstat where the system gives both).
  virtual int file_state(int fd, uint64_t* version, off_t* size) {
    if (const int err = file_version(fd, version); err != 0) return err;
    return file_size(fd, size);
  }
  // Reads a whole (small) file.
  virtual int read_file(const std::string& path, std::string* contents) = 0;
  // Replaces a file atomically: a temporary file in the same directory, then rename.
  // The temporary file is created new; a stale one, or a link in its place, is removed
  // first (never what the link points to).
  virtual int replace_file(const std::string& path, std::string_view contents) = 0;
  virtual int remove_file(const std::string& path) = 0;
  virtual bool directory_exists(const std::string& path) = 0;
  virtual bool file_exists(const std::string& path) = 0;
  // Makes the file's data and length durable (fsync).
  virtual int sync(int fd) = 0;
  // Makes the file's data durable, and its metadata only where reading the data needs
  // it (fdatasync): for a file whose length and blocks do not change. The default is
  // sync().
  virtual int sync_data(int fd) { return sync(fd); }
  // Makes the names in a directory durable: creations, renames, deletions (fsync of
  // the directory).
  virtual int sync_directory(const std::string& path) = 0;
  // Cuts or extends the file to length bytes.
  virtual int truncate(int fd, off_t length) = 0;
  // Opens (creating owner-only when missing, never through a symbolic link) a lock file and takes
  // an advisory lock on it without waiting: exclusive for the one program that may change the
  // files, shared for readers. EWOULDBLOCK when another holder is in the way. The lock ends when
  // *fd is closed or the process ends.
  virtual int lock(const std::string& path, bool exclusive, int* fd) = 0;

  // Directories, for the backups beside the data files. The defaults are those of a
  // file system without directories: ENOSYS.
  // What path names (ENOENT when nothing). The default knows only files and
  // directories.
  virtual int entry_kind(const std::string& path, EntryKind* kind);
  // The file path reaches, following symbolic links (ENOENT when nothing). The default,
  // a file system without such identities, is ENOSYS.
  virtual int file_id(const std::string& path, FileId* id);
  // Creates a directory for its owner only (mode 0700); EEXIST when the name
  // is taken.
  virtual int make_directory(const std::string& path);
  // The names in a directory (not "." and ".."), in no particular order; a symbolic
  // link is not listed through (ELOOP or ENOTDIR).
  virtual int list_directory(const std::string& path, std::vector<std::string>* names);
  // Renames a file or a directory within one file system (replacing a file of the new
  // name; a directory only onto a missing name).
  virtual int rename(const std::string& from, const std::string& to);
  // Removes an empty directory.
  virtual int remove_directory(const std::string& path);
};

class PosixFileSystem : public FileSystem {
 public:
  int open_rw(const std::string& path, int* fd) override;
  int open_read(const std::string& path, int* fd) override;
  int open_append(const std::string& path, int* fd) override;
  int lock_open_file(int fd) override;
  int create_new_file(const std::string& path, int* fd) override;
  int append(int fd, const void* buf, size_t n) override;
  int close(int fd) override;
  int pread(int fd, void* buf, size_t n, off_t offset, size_t* got) override;
  int pwrite(int fd, const void* buf, size_t n, off_t offset) override;
  int file_size(int fd, off_t* size) override;
  int file_version(int fd, uint64_t* version) override;
  int file_state(int fd, uint64_t* version, off_t* size) override;
  int read_file(const std::string& path, std::string* contents) override;
  int replace_file(const std::string& path, std::string_view contents) override;
  int remove_file(const std::string& path) override;
  bool directory_exists(const std::string& path) override;
  bool file_exists(const std::string& path) override;
  int sync(int fd) override;
  int sync_data(int fd) override;
  int sync_directory(const std::string& path) override;
  int truncate(int fd, off_t length) override;
  int lock(const std::string& path, bool exclusive, int* fd) override;
  int entry_kind(const std::string& path, EntryKind* kind) override;
  int file_id(const std::string& path, FileId* id) override;
  int make_directory(const std::string& path) override;
  int list_directory(const std::string& path, std::vector<std::string>* names) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove_directory(const std::string& path) override;
};

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path);
// The file's name in its directory: the path after its last slash.
std::string base_name(const std::string& path);
// Where an installed program finds its read-only files: share/quillary beside the bin
// directory of the running executable (/proc/self/exe), so /usr/bin/quillary reads
// /usr/share/quillary. Empty when the executable's path cannot be read.
std::string installed_data_directory();

}  // namespace quillary
