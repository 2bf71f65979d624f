// The pager: the one way records of the index, master and transaction files reach the
// disk. It keeps every record it has read or written in memory for the whole run (the
// program holds the data drive's lock, so nobody else changes the files), collects the
// writes of one operation, and commits them all at once through a rollback journal, so
// that an operation happens entirely or not at all whatever stops the program.
//
// A commit (durable mode):
//   1. the journal gets the old length of every file the operation changes and the
//      before-image of every byte range it overwrites inside the old length, with a
//      checksum over all of it; fsync of the journal (and of the directory when the
//      journal or a data file was created since the last directory sync);
//   2. the changed records are written (and a file the operation shortened is cut), runs of
//   neighbouring records in one write;
//      a write also covers the unchanged records between two runs when they are few
//      (at most 64 KiB), inside the old length and all in the cache, so that it puts
//      back the bytes the disk already holds (no before-image needed for them); a
//      write is at most 1 MiB; fsync of each changed file;
//   3. the journal's header is zeroed, which invalidates it; fsync of the journal.
// So a commit costs 2 + (files changed) fsyncs, plus one for the directory the first
// time. The journal file stays between commits and is only rewritten.
//
// A journal with a valid header and checksum found at start-up is "hot": a commit was
// cut between steps 1 and 3. Recovery writes its before-images back, cuts each file to
// its old length, makes them durable and invalidates the journal; the files are then
// exactly as before that operation. A journal that fails its checksum never finished
// step 1, so the data files were not touched yet: it is removed. A file the operation
// shortened is shorter than its old length in the journal; the journal then holds the
// images of every byte it dropped.
//
// Journal file format (all integers little-endian, unsigned):
//
//   Header (32 bytes)
//   | Offset | Width | Field                                              |
//   |--------|-------|----------------------------------------------------|
//   | 0      | 8     | magic "QUILLJNL"                                   |
//   | 8      | 4     | format version, 1                                  |
//   | 12     | 4     | body length B in bytes                             |
//   | 16     | 4     | CRC-32 of the body                                 |
//   | 20     | 4     | file count F                                       |
//   | 24     | 4     | image count N                                      |
//   | 28     | 4     | CRC-32 of header bytes 0 to 27                     |
//   Body (B bytes, right after the header)
//     F file entries:  1 byte name length L (1 to 12), L bytes of the file's name in
//                      the journal's directory, 4 bytes old length in bytes
//     N images:        1 byte file number (0 to F - 1), 4 bytes offset, 2 bytes
//                      length n (1 to 256), n bytes; offset + n never passes the old
//                      length of that file
//   Bytes after the body are left over from longer journals and mean nothing. An
//   invalidated journal has 32 zero bytes as its header.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace quillary {

// An allocator whose vectors leave the elements that resize adds unset (default- rather
// than value-initialized): for buffers whose every byte is written before it is read,
// where zeroing megabytes first would be wasted.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
// Bytes that resize does not zero.
using UnsetBytes = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

namespace journal {
inline constexpr char kMagic[8] = {'Q', 'U', 'I', 'L', 'L', 'J', 'N', 'L'};
inline constexpr uint32_t kVersion = 1;
// Header fields, by offset.
inline constexpr int kVersionAt = 8;
inline constexpr int kBodyLengthAt = 12;
inline constexpr int kBodyCrcAt = 16;
inline constexpr int kFileCountAt = 20;
inline constexpr int kImageCountAt = 24;
inline constexpr int kHeaderCrcAt = 28;
inline constexpr int kHeaderSize = 32;
static_assert(kVersionAt == sizeof kMagic && kHeaderCrcAt + 4 == kHeaderSize);
static_assert(kHeaderSize == 8 + 6 * 4);
inline constexpr int kMaxNameLength = 12;  // an 8.3 name
inline constexpr int kMaxImageLength = 256;
inline constexpr int kFileEntryFixed = 1 + 4;
inline constexpr int kImageFixed = 1 + 4 + 2;

struct FileEntry {
  std::string name;
  uint32_t old_length = 0;
};
struct Image {
  int file = 0;
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
};
struct Contents {
  std::vector<FileEntry> files;
  std::vector<Image> images;
};

// An image by reference, for encoding without copying it first.
struct ImageView {
  int file = 0;
  uint32_t offset = 0;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
};

// The journal's bytes for these contents.
std::vector<uint8_t> encode(const Contents& contents);
std::vector<uint8_t> encode(const std::vector<FileEntry>& files,
                            const std::vector<ImageView>& images);
// The same into *bytes, which keeps its storage from one journal to the next (and is not
// zeroed first: every byte is written).
void encode(const std::vector<FileEntry>& files, const std::vector<ImageView>& images,
            UnsetBytes* bytes);
// The contents of a journal file's bytes, or nothing when the header is not valid (an
// invalidated or never-finished journal) or the body is damaged in any way.
std::optional<Contents> decode(std::string_view bytes);
// True when bytes begin with an intact header and body: a hot journal.
inline bool is_hot(std::string_view bytes) {
  return decode(bytes).has_value();
}

// CRC-32 (the reflected polynomial 0xEDB88320): by carry-less
// multiplication where the processor has it, else by tables.
uint32_t crc32(const uint8_t* data, size_t n);
// The two ways on their own, for tests: both give crc32's value. crc32_by_folding falls
// back to the tables when the processor cannot fold (crc32_folding_available false).
uint32_t crc32_by_table(const uint8_t* data, size_t n);
uint32_t crc32_by_folding(const uint8_t* data, size_t n);
bool crc32_folding_available();
}  // namespace journal

// Counts of the file-system calls the pager made, for the benchmarks.
struct PagerStats {
  long reads = 0;
  long writes = 0;
  long syncs = 0;
  long commits = 0;
};

class Pager {
 public:
  enum class Durability {
    kDurable,  // journal and fsyncs: the commit protocol above
    kNone,     // no journal, no fsync: the records are written and that is all
  };

  explicit Pager(FileSystem& fs);
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // How a program holds the data drive: alone, to change the files, or shared with
  // other readers. A reader's pager never writes: it opens the files for reading only
  // (a missing file is not created), refuses every write and never rolls a journal back.
  enum class DriveAccess { kExclusive, kShared };

  // The data drive: takes the lock (lock_path) and names the journal. Returns 0,
  // EWOULDBLOCK when another program's lock is in the way (any lock for kExclusive, an
  // exclusive one for kShared), or the errno of the lock file. Harmless when the drive
  // is already attached.
  int attach_drive(const std::string& lock_path, const std::string& journal_path,
                   DriveAccess access = DriveAccess::kExclusive);
  bool drive_attached() const { return lock_fd_ >= 0; }
  bool read_only() const { return read_only_; }
  // Lets go of the drive's lock (the end of the program does it too).
  void detach_drive();
  // Rolls a hot journal back before anything reads the data files; names lists the
  // only file names a journal may name. Returns true when a change was undone. A
  // damaged journal is removed. Throws DeviceError when the files cannot be written
  // (always on a read-only pager).
  bool recover(const std::vector<std::string>& names);
  // True when the journal holds a commit that recover would undo: the data files are
  // then not as any operation left them. Reads only. Throws DeviceError when the
  // journal cannot be read.
  bool journal_is_hot(const std::vector<std::string>& names);

  void set_durability(Durability d) { durability_ = d; }
  // Records are read from a file in chunks of about this many bytes (a record at least):
  // by default a run over a whole file reads it in a few calls, and a single record
  // costs a read of well under a millisecond from the page cache.
  static constexpr size_t kDefaultReadChunkBytes = 1024 * 1024;
  void set_read_chunk_bytes(size_t bytes) { read_chunk_bytes_ = bytes; }

  // Opens a record file by host path (creating it owner-only when missing) and returns
  // its handle. What was cached of the file stays valid unless its length on disk is
  // not the one the pager left, in which case the cache of it is dropped. A missing
  // directory is drive not ready. Throws DeviceError.
  int open(const std::string& path, int record_length);
  // Closes the file; its pending changes stay and are committed or rolled back with
  // the others.
  void close(int handle);
  // Reads record recno (>= 1) into buf; bytes past the end read as zero.
  void read(int handle, int recno, uint8_t* buf);
  // Record recno (>= 1) as read gives it, in the cache: the bytes stay there until the
  // next call that reads, writes, cuts, commits, rolls back or closes a file.
  const uint8_t* view(int handle, int recno);
  // Asks the processor to fetch the bytes of count records from recno ahead of a read,
  // when recno is cached; nothing else.
  void prefetch(int handle, int recno, int count = 1) const;
  // Record recno's bytes when they are cached (a view, as view gives), else nullptr:
  // nothing is read.
  const uint8_t* cached_view(int handle, int recno) const;
  // Changes the first n bytes of record recno, in memory until the next commit.
  void write(int handle, int recno, const uint8_t* buf, size_t n);
  // The same write with the bytes put in place: record recno's before-image is kept and
  // the first n bytes of its cached record are handed out, for the caller to set every
  // one of them before the next call on the pager (the rest of the record is not to be
  // touched). n is at least 1.
  uint8_t* write_in_place(int handle, int recno, size_t n);
  // Shortens the file to length bytes (nothing when it is not longer), in memory until
  // the next commit like a write: the commit journals the bytes it drops and cuts the
  // file after writing the records. Bytes past the new length read as zero.
  void cut(int handle, off_t length);
  // A number that changes whenever the cached bytes of record recno do (it is read from
  // the file again, written, cut or rolled back) and never comes back: the same number
  // later means the same bytes. 0 when the record is not cached.
  uint64_t stamp(int handle, int recno) const;
  // The file's length with the pending changes.
  off_t length(int handle) const;
  const std::string& path(int handle) const;

  // Makes every pending change durable, as one operation. Nothing pending: no-op.
  void commit();
  // Drops every pending change; the cache is as after the last commit.
  void rollback();
  bool pending() const;
  // Bytes of records changed since the last commit.
  long pending_bytes() const { return pending_bytes_; }
  // Deletes a file that has no pending changes and forgets it.
  int remove(const std::string& path);

  const PagerStats& stats() const { return stats_; }

 private:
  struct File;

  File& file(int handle) const;
  [[noreturn]] void bad_handle() const;
  // view() of a record that is not cached (or of a handle that cannot be read).
  const uint8_t* view_uncached(int handle, int recno);
  // Makes record recno cached: at once when it is, else by load_chunk.
  void load(File& f, int recno);
  void load_chunk(File& f, int recno);
  // Keeps record recno's before-image the first time it changes in an operation.
  void mark_dirty(File& f, int recno);
  // The checks of a write of n bytes to record recno: the open file, or the error.
  File& file_to_write(int handle, int recno, size_t n);
  // Record recno, of a file a write may change, made pending with its before-image kept
  // and the length grown to take its first n bytes: its bytes, for the caller to set.
  uint8_t* change_record(File& f, int recno, size_t n);
  [[noreturn]] void fail(int err, const std::string& path, const char* what) const;
  void write_journal(const std::vector<File*>& changed);
  void write_records(File& f);
  // Whether the write of f's changed records from byte start, which ends with record
  // last, also takes changed record next (after last).
  static bool joins(const File& f, off_t start, int last, int next);
  void invalidate_journal();
  void finish(File& f);
  void close_descriptor(File& f);
  // A file's path in the journal's directory.
  std::string sibling(const std::string& name) const;
  // Recovery: the journal's contents (nothing when it is damaged or never finished;
  // *invalidated when its header is zeroed, as a finished commit leaves it); whether it
  // names only these files, none shorter than its old length; the before-images
  // written back and each file cut to its old length, durably.
  std::optional<journal::Contents> read_journal(int fd, bool* invalidated);
  bool journal_fits_files(const journal::Contents& contents, const std::vector<std::string>& names);
  void roll_back_files(const journal::Contents& contents);
  void sync_directory_if_needed();

  FileSystem& fs_;
  Durability durability_ = Durability::kDurable;
  std::vector<std::unique_ptr<File>> files_;
  long pending_bytes_ = 0;
  uint64_t changes_ = 0;  // the last stamp given
  int lock_fd_ = -1;
  size_t read_chunk_bytes_ = kDefaultReadChunkBytes;
  bool read_only_ = false;
  std::string journal_path_;
  int journal_fd_ = -1;
  std::array<uint8_t, journal::kHeaderSize> journal_header_{};  // of the last journal
  // The last journal's images and bytes, kept for their storage.
  std::vector<journal::ImageView> journal_images_;
  UnsetBytes journal_bytes_;
  std::string journal_directory_;
  bool directory_dirty_ = false;
  PagerStats stats_;
};

// A file of the pager: defined here so that the look-ups of cached records are inline.
struct Pager::File {
  std::string path;
  int record_length = 0;
  int fd = -1;
  bool open = false;   // a caller has it open
  bool known = false;  // the cache describes the file on disk
  off_t durable_length = 0;
  off_t length = 0;      // with the pending changes
  uint64_t version = 0;  // the file's version when the cache last matched it
  // Record r (from 1) at (r - 1) x record_length; loaded[r - 1] when it holds the
  // record. Records past the durable length read as zeros. The bytes of a record that
  // is not loaded are unset: loading sets every byte of a record before it is marked.
  UnsetBytes bytes;
  std::vector<uint8_t> loaded;
  // stamps[r - 1]: the pager's change count when record r's cached bytes were last set
  // (read from the file, written, cut or rolled back); 0 while it is not cached.
  std::vector<uint64_t> stamps;
  // The records changed since the last commit, and their contents before the change
  // (dirty[i]'s at i x record_length); dirty_slot[r - 1] is i + 1 for record r = dirty[i],
  // 0 for a record that has not changed.
  std::vector<int> dirty;
  std::vector<int> dirty_slot;
  UnsetBytes before;  // every byte copied from a record: the first before_used
  size_t before_used = 0;
  // At a commit: the indexes into dirty in record order.
  std::vector<int> order;

  void forget();
  bool cached(int recno) const {
    return recno <= static_cast<int>(loaded.size()) && loaded[recno - 1] != 0;
  }
  uint8_t* record(int recno) { return bytes.data() + offset(recno); }
  // Room in the cache for records 1 to `records`.
  void make_room(int records);
  // Fills order: the changed records' indexes sorted by record number.
  void sort_dirty();
  off_t offset(int recno) const { return static_cast<off_t>(recno - 1) * record_length; }
};

inline const uint8_t* Pager::view(int handle, int recno) {
  if (handle >= 0 && handle < static_cast<int>(files_.size())) {
    File& f = *files_[handle];
    if (f.open && f.fd >= 0 && recno >= 1 && f.cached(recno)) return f.record(recno);
  }
  return view_uncached(handle, recno);
}

inline uint64_t Pager::stamp(int handle, int recno) const {
  const File& f = file(handle);
  if (recno < 1 || recno > static_cast<int>(f.stamps.size())) return 0;
  return f.stamps[recno - 1];
}

inline Pager::File& Pager::file(int handle) const {
  if (handle < 0 || handle >= static_cast<int>(files_.size())) bad_handle();
  return *files_[handle];
}

}  // namespace quillary
