// The pager: the one way records of the index, master and transaction files (and, at a
// restore, the employer data) reach the disk. It keeps every record it has read or
// written in memory for the whole run (the program holds the data drive's lock, so
// nobody else changes the files), collects the writes of one operation, and commits
// them all at once through a write-ahead log, so that an operation happens entirely or
// not at all whatever stops the program.
//
// A commit (durable mode) appends one commit record to the log QUILLR.WAL beside the
// lock: the new bytes of every record the operation changed and every changed file's
// new length, with checksums; then one fdatasync of the log, and the operation counts.
// The log is kept from run to run, its room written once (zeros, made durable with an
// fsync) and reused, so a commit changes no metadata: no growth while it fits, no
// rename, no directory sync. (A commit that does not fit grows the room: the record,
// zeros up to the next 64 KiB, and an fsync instead of the fdatasync.) Reads come from the cache,
// which holds every committed record; the data files are not touched by a commit.
//
// A checkpoint writes every record committed since the last one to its data file (and
// cuts a file a commit shortened), fsyncs each such file (and the directory when a data
// file was created), then resets the log: a new header with a new salt, fdatasync'd, so
// the old commit records never count again. After a checkpoint the data files are byte
// for byte what the same operations would have left without a log. A checkpoint runs
// when the last open file is closed with nothing pending (the end of each menu
// function, and of the program), before a file is removed, when the log has passed
// checkpoint_bytes(), and on checkpoint().
//
// Recovery at start-up, after the lock: the commit records that follow the header in
// order (right salt, next sequence number, checksums holding) are applied to the data
// files in order, which are then made durable, and the log is reset. A commit record
// cut short (its head intact, its body not) is an operation stopped before its commit:
// it is dropped, and recover() says so. Nothing else: a log whose checksums hold is
// never dropped because a file cannot be opened, read or sized (that is a device error,
// and the log stays), and a log that names a file that is not the program's is damage
// (a device error, every file left as it is).
//
// A journal QUILLR.JNL left by an earlier version of the program (which committed with a
// rollback journal) is rolled back first, exactly as that version's recovery did, and
// then removed.
//
// Log file format (all integers little-endian, unsigned):
//
//   Header (32 bytes), at offset 0
//   | Offset | Width | Field                                              |
//   |--------|-------|----------------------------------------------------|
//   | 0      | 8     | magic "QUILLWAL"                                   |
//   | 8      | 4     | format version, 1                                  |
//   | 12     | 4     | 0                                                  |
//   | 16     | 8     | salt: changes at every reset                       |
//   | 24     | 4     | 0                                                  |
//   | 28     | 4     | CRC-32 of header bytes 0 to 27                     |
//   Commit records, one after another from offset 32, each:
//   | 0      | 8     | magic "QUILLCMT"                                   |
//   | 8      | 8     | the header's salt                                  |
//   | 16     | 4     | sequence number: 1 for the first after a reset     |
//   | 20     | 4     | body length B in bytes                             |
//   | 24     | 4     | CRC-32 of the body                                 |
//   | 28     | 4     | CRC-32 of bytes 0 to 27                            |
//   | 32     | B     | body                                               |
//   Body:
//     1 byte file count F (1 to 255); F file entries: 1 byte name length L (1 to 12),
//     L bytes of the file's name in the log's directory, 4 bytes its new length;
//     4 bytes image count N; N images: 1 byte file number (0 to F - 1), 4 bytes
//     offset, 2 bytes length n (1 to 256), n bytes; offset + n never passes the new
//     length of that file.
//   Bytes after the last commit record that counts are zeros, or left over from before
//   the last reset (another salt), and mean nothing.
//
// States, checked at every public call:
//   | State    | What may be called                      | Moves on                       |
//   |----------|-----------------------------------------|--------------------------------|
//   | detached | everything but recover and work_waits;  | attach_drive: attached         |
//   |          | a durable commit refuses (no log)       |                                |
//   | attached | recover, work_waits, attach, detach;    | recover: ready; the first open |
//   |          | open moves on first                     | of an exclusive pager recovers |
//   |          |                                         | (ready); of a shared one,      |
//   |          |                                         | ready when no work waits, else |
//   |          |                                         | it refuses                     |
//   | ready    | everything                              | detach_drive: detached; a      |
//   |          |                                         | failure in a commit, a         |
//   |          |                                         | checkpoint or a recovery:      |
//   |          |                                         | failed                         |
//   | failed   | close, rollback (in memory only),       | never                          |
//   |          | detach_drive, the accessors             |                                |
// In the failed state the cache may no longer be what the disk holds, so every other
// call throws DeviceError: nothing can read one value from the cache and another from
// the disk. The program stops after any device error anyway.
//
// The journal format of the earlier version, read for the migration above (and by the
// tools that must refuse while one waits):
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
//   invalidated journal has 32 zero bytes as its header. A journal with a valid header
//   and body is hot: its before-images are written back and each file cut to its old
//   length.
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

#include "data/file_names.h"
#include "platform/file_system.h"
#include "platform/wait_hook.h"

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

namespace wal {
inline constexpr char kMagic[8] = {'Q', 'U', 'I', 'L', 'L', 'W', 'A', 'L'};
inline constexpr char kCommitMagic[8] = {'Q', 'U', 'I', 'L', 'L', 'C', 'M', 'T'};
inline constexpr uint32_t kVersion = 1;
// Header fields, by offset.
inline constexpr int kVersionAt = 8;
inline constexpr int kSaltAt = 16;
inline constexpr int kHeaderCrcAt = 28;
inline constexpr int kHeaderSize = 32;
static_assert(kVersionAt == sizeof kMagic && kHeaderCrcAt + 4 == kHeaderSize);
static_assert(kSaltAt % 8 == 0 && kSaltAt + 8 <= kHeaderCrcAt);
// Commit record fields, by offset.
inline constexpr int kCommitSaltAt = 8;
inline constexpr int kSequenceAt = 16;
inline constexpr int kBodyLengthAt = 20;
inline constexpr int kBodyCrcAt = 24;
inline constexpr int kCommitCrcAt = 28;
inline constexpr int kCommitHeadSize = 32;
static_assert(kCommitSaltAt == sizeof kCommitMagic && kCommitCrcAt + 4 == kCommitHeadSize);
inline constexpr int kMaxFiles = 255;
inline constexpr int kMaxNameLength = 12;  // an 8.3 name
inline constexpr int kMaxImageLength = 256;
inline constexpr int kFileEntryFixed = 1 + 4;
inline constexpr int kImageFixed = 1 + 4 + 2;

// What one commit changed: each file's new length, and the new bytes.
struct FileEntry {
  std::string name;
  uint32_t new_length = 0;
};
struct Commit {
  uint32_t sequence = 0;
  std::vector<FileEntry> files;
  std::vector<journal::Image> images;  // after-images
};

// Whether name is a file's name alone (no directory, not "." or ".."): the only names a
// log or a journal may hold.
bool plain_file_name(std::string_view name);
// The header of a log with this salt.
std::array<uint8_t, kHeaderSize> header(uint64_t salt);
// The salt of a valid header, or nothing.
std::optional<uint64_t> header_salt(const uint8_t* bytes, size_t n);
// Appends the commit record of these changes to *out.
void encode_commit(uint64_t salt, uint32_t sequence, const std::vector<FileEntry>& files,
                   const std::vector<journal::ImageView>& images, UnsetBytes* out);
// What a log's bytes hold: the commit records that count, in order, and whether a record
// cut short follows them.
struct Contents {
  std::vector<Commit> commits;
  bool torn = false;
  size_t used = 0;  // bytes up to the end of the last record that counts
};
// Nothing when the header is not valid (an empty log).
std::optional<Contents> decode(std::string_view bytes);
}  // namespace wal

// Counts of the file-system calls the pager made, for the benchmarks.
struct PagerStats {
  long reads = 0;
  long writes = 0;
  long syncs = 0;
  long commits = 0;
  long checkpoints = 0;
};

// The names of the log and of the earlier version's journal, beside the drive's lock.

// Whether work waits in the data drive's log (or in a journal of the earlier version)
// that a recovery would apply: the data files are then not as the last operation left
// them. The one test for every reader that must refuse, and every writer that must
// recover first. Reads only; lock_directory is the directory of the drive's lock.
// Returns 0 and *waits, or the errno of a log that cannot be read (then nobody may
// read the data files either). With damage, what makes the waiting work damage rather
// than something a recovery applies (a file it names that is not among names), or "".
int work_waits(FileSystem& fs, const std::string& lock_directory,
               const std::vector<std::string>& names, bool* waits, std::string* damage = nullptr);

// A record that the commit under way changes, as pending_records gives it: its bytes
// as the last commit left them (nullptr when it lay past the file's end then) and as
// they are now (nullptr when it lies past the new end). The pointers hold until the next
// call that writes, cuts, commits, rolls back or closes a file.
struct PendingRecord {
  int recno = 0;
  const uint8_t* before = nullptr;
  size_t before_length = 0;
  const uint8_t* after = nullptr;
  size_t after_length = 0;
};

// What takes part in every commit of a pager (the history): told first in each commit
// with changes pending, it may append to an appended file of the pager (open_appended),
// whose bytes then go into the same commit record as the rest.
class CommitHook {
 public:
  virtual ~CommitHook() = default;
  // First in commit(), with the changes pending (pending_records reads them).
  virtual void before_commit() = 0;
  // The commit is durable (or, without durability, written).
  virtual void committed() = 0;
  // rollback(), and a commit() with nothing pending: what before_commit prepared, and
  // anything noted for the next commit, is forgotten.
  virtual void dropped() = 0;
  // Asked after committed(): true makes the pager checkpoint at once.
  virtual bool checkpoint_now() const = 0;
  // A checkpoint has put every committed byte into the files and reset the log.
  virtual void checkpointed() = 0;
};

class Pager {
 public:
  enum class Durability {
    kDurable,  // the log and its fdatasync: the commit protocol above
    kNone,     // no log, no sync: the records are written to the files and that is all
  };
  enum class State { kDetached, kAttached, kReady, kFailed };

  explicit Pager(FileSystem& fs);
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // How a program holds the data drive: alone, to change the files, or shared with
  // other readers. A reader's pager never writes: it opens the files for reading only
  // (a missing file is not created), refuses every write and never recovers.
  enum class DriveAccess { kExclusive, kShared };

  // The data drive: takes the lock (lock_path) and names the log (log_path, in the same
  // directory). Returns 0, EWOULDBLOCK when another program's lock is in the way (any
  // lock for kExclusive, an exclusive one for kShared), or the errno of the lock file.
  // Harmless when the drive is already attached.
  int attach_drive(const std::string& lock_path, const std::string& log_path,
                   DriveAccess access = DriveAccess::kExclusive);
  bool drive_attached() const { return lock_fd_ >= 0; }
  bool read_only() const { return read_only_; }
  State state() const { return state_; }
  // Lets go of the drive's lock (the end of the program does it too). A commit that is
  // not checkpointed stays in the log, for the next start.
  void detach_drive();
  // Brings the data files up to the last commit before anything reads them (see
  // above); names lists the only file names the log or a journal may name. Returns
  // true when an operation had been stopped before its commit (or, from a journal of
  // the earlier version, rolled back). Throws DeviceError when the files or the log
  // cannot be read or written, and when the log names other files (always on a
  // read-only pager).
  bool recover(const std::vector<std::string>& names);
  // work_waits() for this pager's drive. Throws DeviceError when the log cannot be read.
  bool work_waits(const std::vector<std::string>& names);

  void set_durability(Durability d) { durability_ = d; }
  // Records are read from a file in chunks of about this many bytes (a record at least):
  // by default a run over a whole file reads it in a few calls, and a single record
  // costs a read of well under a millisecond from the page cache.
  static constexpr size_t kDefaultReadChunkBytes = 1024 * 1024;
  void set_read_chunk_bytes(size_t bytes) { read_chunk_bytes_ = bytes; }
  // A commit that leaves the log longer than this checkpoints after it.
  static constexpr size_t kDefaultCheckpointBytes = 4 * 1024 * 1024;
  void set_checkpoint_bytes(size_t bytes) { checkpoint_bytes_ = bytes; }
  size_t checkpoint_bytes() const { return checkpoint_bytes_; }

  // Opens a record file by host path (creating it owner-only when missing) and returns
  // its handle. What was cached of the file stays valid unless its length on disk is
  // not the one the pager left, in which case the cache of it is dropped. A missing
  // directory is drive not ready. Throws DeviceError.
  int open(const std::string& path, int record_length);
  // Closes the file; its pending changes stay and are committed or rolled back with
  // the others. The last open file closed with nothing pending checkpoints.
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
  // the next commit like a write. Bytes past the new length read as zero.
  void cut(int handle, off_t length);
  // A number that changes whenever the cached bytes of record recno do (it is read from
  // the file again, written, cut or rolled back) and never comes back: the same number
  // later means the same bytes. 0 when the record is not cached.
  uint64_t stamp(int handle, int recno) const;
  // The file's length with the pending changes.
  off_t length(int handle) const;
  const std::string& path(int handle) const;

  // An appended file (the history): the pager only ever adds bytes at its end, through
  // append(), committed with the other files' records. Nothing of it is cached but the
  // bytes committed since the last checkpoint. Opened like open() (created owner-only
  // when missing) and kept open for the run; checkpoints do not wait for its closing.
  int open_appended(const std::string& path);
  // Adds bytes at the end of an appended file, pending until the next commit.
  void append(int handle, const uint8_t* data, size_t n);
  // Lets go of an appended file with nothing waiting for a checkpoint (before it is
  // renamed): the next open_appended of the path takes the file as it is then.
  void release_appended(int handle);
  // The records of the file with this base name in the log's directory that the commit
  // under way changes, in record order.
  void pending_records(std::string_view name, std::vector<PendingRecord>* out);
  // The directory of the log and of the data files ("" before attach_drive).
  const std::string& directory() const { return directory_; }
  // The one hook told of every commit (nullptr for none).
  void set_commit_hook(CommitHook* hook) { hook_ = hook; }
  // Told before a commit or a checkpoint writes and syncs anything (nullptr: none).
  void set_wait_hook(WaitHook* hook) { wait_hook_ = hook; }

  // Makes every pending change durable, as one operation. Nothing pending: no-op.
  void commit();
  // Writes what the log holds into the data files and resets the log (see above).
  // Nothing pending is required; nothing committed since the last one: no-op.
  void checkpoint();
  // Drops every pending change; the cache is as after the last commit.
  void rollback();
  bool pending() const;
  // Bytes of records changed since the last commit.
  long pending_bytes() const { return pending_bytes_; }
  // Deletes a file that has no pending changes and forgets it (after a checkpoint, so
  // that no commit in the log names it any more).
  int remove(const std::string& path);

  const PagerStats& stats() const { return stats_; }

 private:
  struct File;

  File& file(int handle) const;
  [[noreturn]] void bad_handle() const;
  // Throws unless the pager is in one of the states a public call allows.
  void require_usable(const char* what) const;
  void require_ready_for_files(const char* what);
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
  // fail(), and the pager is failed from then on.
  [[noreturn]] void fail_hard(int err, const std::string& path, const char* what);
  // The commit record's bytes for the changed files, in log_bytes_.
  void encode_log_commit(const std::vector<File*>& changed);
  // A commit without durability: the changes written to the files, nothing synced.
  void commit_without_log(const std::vector<File*>& changed);
  void append_to_log();
  void open_log();
  // Writes the log's header with a new salt and makes it durable: no commit counts.
  void reset_log();
  // Writes zeros so that the log holds at least bytes, and makes them durable.
  void grow_log(size_t bytes);
  void write_records(File& f, const std::vector<int>& records);
  void write_back(File& f);
  // Whether the write of f's records from byte start, which ends with record last, also
  // takes record next (after last).
  static bool joins(const File& f, off_t start, int last, int next);
  void finish(File& f);
  void close_descriptor(File& f);
  void checkpoint_if_idle();
  // A file's path in the log's directory.
  std::string sibling(const std::string& name) const;
  // Recovery of the earlier version's journal: whether one was rolled back.
  bool recover_journal(const std::vector<std::string>& names);
  bool journal_fits_files(const journal::Contents& contents, const std::vector<std::string>& names);
  void roll_back_files(const journal::Contents& contents);
  // Recovery of the log: whether a commit record was cut short.
  bool recover_log(const std::vector<std::string>& names);
  void apply_commits(const std::vector<wal::Commit>& commits);
  // After a recovery wrote a file: what was cached of it goes; a file it created has its
  // name made durable.
  void forget_recovered(const std::string& path);
  void sync_recovered_directory();
  void sync_directory_if_needed();

  FileSystem& fs_;
  State state_ = State::kDetached;
  Durability durability_ = Durability::kDurable;
  std::vector<std::unique_ptr<File>> files_;
  long pending_bytes_ = 0;
  uint64_t changes_ = 0;  // the last stamp given
  int lock_fd_ = -1;
  size_t read_chunk_bytes_ = kDefaultReadChunkBytes;
  size_t checkpoint_bytes_ = kDefaultCheckpointBytes;
  bool read_only_ = false;
  std::string log_path_;
  std::string journal_path_;  // the earlier version's
  std::string directory_;     // of the lock, the log and the data files
  int log_fd_ = -1;
  uint64_t log_salt_ = 0;
  uint32_t log_sequence_ = 0;  // of the last commit record
  size_t log_used_ = 0;        // header and commit records
  size_t log_room_ = 0;        // bytes the log file holds, durably
  // The last commit record's bytes and images, kept for their storage.
  std::vector<journal::ImageView> log_images_;
  UnsetBytes log_bytes_;
  bool directory_dirty_ = false;
  CommitHook* hook_ = nullptr;
  WaitHook* wait_hook_ = nullptr;
  // Bytes of appended files in the log since its reset: the checkpoint's threshold
  // counts the records alone.
  size_t log_appended_ = 0;
  PagerStats stats_;
};

// Puts a whole file's bytes in place through the pager's pending change, in records of
// record_length: the records that differ are written (the last one always, so that the
// length comes out right) and a longer file is cut to the bytes' length.
void put_file_bytes(Pager& pager, const std::string& path, int record_length,
                    const std::string& bytes);

// A file of the pager: defined here so that the look-ups of cached records are inline.
struct Pager::File {
  std::string path;
  int record_length = 0;
  int fd = -1;
  bool open = false;           // a caller has it open
  bool known = false;          // the cache describes the file on disk
  off_t disk_length = 0;       // of the data file, as the last checkpoint left it
  off_t committed_length = 0;  // as the last commit left it
  off_t length = 0;            // with the pending changes
  uint64_t version = 0;        // the file's version when the cache last matched it
  // Record r (from 1) at (r - 1) x record_length; loaded[r - 1] when it holds the
  // record. Records past the disk length read as zeros. The bytes of a record that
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
  // The records committed since the last checkpoint (each once; unsynced_flag[r - 1]
  // is 1 for record r among them): what the next checkpoint writes.
  std::vector<int> unsynced;
  std::vector<uint8_t> unsynced_flag;
  // An appended file's bytes: those added since the last commit, and those committed
  // since the last checkpoint (from disk_length on).
  bool appended = false;
  UnsetBytes appended_pending;
  UnsetBytes appended_committed;
  bool waits_for_checkpoint() const { return !unsynced.empty() || committed_length != disk_length; }
  bool changed() const { return !dirty.empty() || !appended_pending.empty(); }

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
