// The pay history and audit trail QUILLR.LOG: one entry for every committed operation
// on the payroll files, appended in the same commit of the pager as the change itself
// (the history file is one more file of that commit, its new bytes in the same log
// record), so that a crash at any moment leaves an entry for exactly the operations that
// happened. An entry holds what the operation was and, for every record of the master
// file, the transaction file and the employer data that it changed, the record's bytes
// before and after. Index nodes are not recorded: the index follows from the master
// file. A posting group's entry therefore holds every transaction it posted, whole, and
// the before and after of every quarter record it added them to: that is the pay history.
//
// Each entry carries a SHA-256 hash over its own bytes, which include the hash of the
// entry before it: a chain. An entry changed after it was written, or one taken out,
// breaks the chain at that place (quillary-check and `quillary-log verify` find it).
// Someone who rewrites the whole file from the altered entry on, hashes and all, is not
// detected: the chain holds the history together, it does not sign it.
//
// The file is entries one after another from offset 0, nothing else; an empty file has
// no entry yet. Every entry ends with a fixed trailer that holds its length, sequence
// number and hash, so the program finds the end and the last hash by reading the
// trailer and the last entry, never the whole file. A file whose tail is not a whole
// entry is damage: the program refuses to open it (DeviceError) and changes nothing.
//
// The year-to-date reset closes the year: its entry (flag kClosesYear) is the last of
// the file, which is then renamed QUILLR.LOG.YYYY (the year of the reset; "-2", "-3",
// ... added when the name is taken), and the next entry starts a new QUILLR.LOG with
// the flag kContinuesYear, chained to the closed file's last hash. The rename follows
// the checkpoint of the reset's commit; a start that finds the reset's entry last in
// QUILLR.LOG finishes it, so there is always one whole history.
//
// A file set with no QUILLR.LOG (or an empty one): when nothing shows earlier activity
// (no master or transaction record, no employer data, no index root, no backup) the
// first entry says that the history starts there (kStartsHistory); otherwise it says
// that it begins after a gap (kAfterGap), and its previous hash is zeros.
//
// Entry format (all integers little-endian, unsigned; texts code page 437 bytes):
//
//   Head (128 bytes)
//   | Offset | Width | Field                                                    |
//   |--------|-------|----------------------------------------------------------|
//   | 0      | 8     | magic "QUILLHST"                                         |
//   | 8      | 2     | format version, 1                                        |
//   | 10     | 2     | flags (kStartsHistory, kAfterGap, kContinuesYear,        |
//   |        |       | kClosesYear)                                             |
//   | 12     | 4     | entry length L, head to trailer                          |
//   | 16     | 8     | sequence number: one above the entry before; 1 first     |
//   | 24     | 32    | SHA-256 of the entry before (zeros when there is none)   |
//   | 56     | 10    | local date MM-DD-YYYY, from the program's clock          |
//   | 66     | 8     | local time HH:MM:SS                                      |
//   | 74     | 20    | the same moment in UTC, YYYY-MM-DDTHH:MM:SSZ             |
//   | 94     | 1     | operation kind (HistoryKind)                             |
//   | 95     | 3     | employee number, blanks when none                        |
//   | 98     | 2     | year closed by a year-to-date reset, else 0              |
//   | 100    | 4     | transaction record number, 0 when none                   |
//   | 104    | 8     | restore: the backup's last history sequence, else 0      |
//   | 112    | 2     | text length T (at most kMaxText)                         |
//   | 114    | 2     | 0                                                        |
//   | 116    | 4     | change count N                                           |
//   | 120    | 8     | 0                                                        |
//   Text (T bytes): a posting's date of report as typed, a restore's backup name.
//   N changes, in file order then record order, each:
//   | 0      | 1     | file (HistoryFile)                                       |
//   | 1      | 1     | 1 when the after bytes are given as differences, else 0  |
//   | 2      | 2     | before length b: 0 when the record was past the end      |
//   | 4      | 2     | after length a: 0 when the record is past the new end    |
//   | 6      | 2     | the differences' length d (0 unless flagged)             |
//   | 8      | 4     | record number, from 1                                    |
//   | 12     | b     | the record's bytes before                                |
//   | 12 + b | a, d  | its bytes after: a bytes, or (flagged, a = b) d bytes of |
//   |        |       | differences from the bytes before, in runs: 1 byte the   |
//   |        |       | run's offset, 1 byte its length n (1 to 255), n bytes;   |
//   |        |       | the runs rising and apart, inside the record             |
//   A posted transaction, whose flag alone changes, takes 3 bytes after instead of 93.
//   Trailer (56 bytes), the entry's last
//   | 0      | 8     | magic "QUILLEND"                                         |
//   | 8      | 4     | entry length L again                                     |
//   | 12     | 4     | 0                                                        |
//   | 16     | 8     | sequence number again                                    |
//   | 24     | 32    | SHA-256 of the entry's bytes from 0 to L - 33            |
//
// The employer data is not a record file: it is changed through the pager in records of
// kEmployerRecordBytes (employer_file.h), and its changes are those records (its text is their
// bytes in order).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/pager.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace quillary {

struct PayrollFiles;

namespace history {
inline constexpr char kMagic[8] = {'Q', 'U', 'I', 'L', 'L', 'H', 'S', 'T'};
inline constexpr char kEndMagic[8] = {'Q', 'U', 'I', 'L', 'L', 'E', 'N', 'D'};
inline constexpr uint16_t kVersion = 1;
inline constexpr int kHashSize = 32;
// Head fields, by offset.
inline constexpr int kVersionAt = 8;
inline constexpr int kFlagsAt = 10;
inline constexpr int kLengthAt = 12;
inline constexpr int kSequenceAt = 16;
inline constexpr int kPreviousHashAt = 24;
inline constexpr int kDateAt = kPreviousHashAt + kHashSize;  // 56
inline constexpr int kDateWidth = 10;
inline constexpr int kTimeAt = kDateAt + kDateWidth;  // 66
inline constexpr int kTimeWidth = 8;
inline constexpr int kUtcAt = kTimeAt + kTimeWidth;  // 74
inline constexpr int kUtcWidth = 20;
inline constexpr int kKindAt = kUtcAt + kUtcWidth;  // 94
inline constexpr int kEmployeeAt = kKindAt + 1;     // 95
inline constexpr int kEmployeeWidth = 3;
inline constexpr int kYearAt = kEmployeeAt + kEmployeeWidth;    // 98
inline constexpr int kTransRecnoAt = kYearAt + 2;               // 100
inline constexpr int kReferenceSequenceAt = kTransRecnoAt + 4;  // 104
inline constexpr int kTextLengthAt = kReferenceSequenceAt + 8;  // 112
inline constexpr int kChangeCountAt = kTextLengthAt + 4;        // 116
inline constexpr int kHeadSize = kChangeCountAt + 4 + 8;        // 128
static_assert(kVersionAt == sizeof kMagic && kDateAt == 56 && kKindAt == 94);
static_assert(kTextLengthAt == 112 && kHeadSize == 128);
// A change's head.
inline constexpr int kChangeFileAt = 0;
inline constexpr int kBeforeLengthAt = 2;
inline constexpr int kAfterLengthAt = 4;
inline constexpr int kDeltaFlagAt = 1;
inline constexpr int kDeltaLengthAt = 6;
inline constexpr int kRecnoAt = 8;
inline constexpr int kMaxRun = 255;
inline constexpr int kChangeHeadSize = 12;
// Trailer fields, by offset from the trailer's start.
inline constexpr int kTrailerLengthAt = 8;
inline constexpr int kTrailerSequenceAt = 16;
inline constexpr int kHashAt = 24;
inline constexpr int kTrailerSize = kHashAt + kHashSize;  // 56
static_assert(kTrailerLengthAt == sizeof kEndMagic && kTrailerSize == 56);
inline constexpr int kMinEntry = kHeadSize + kTrailerSize;
// The longest text, and the longest record image (the index's and employer data's
// records are 256 bytes, the others shorter).
inline constexpr int kMaxText = 1024;
inline constexpr int kMaxRecordImage = 256;
// The longest entry a reader accepts: a restore of whole files at their largest sizes
// (about 16 MB of records, before and after) fits well within it.
inline constexpr uint32_t kMaxEntry = 256u << 20;
}  // namespace history

// The flags of an entry.
inline constexpr uint16_t kStartsHistory = 1;  // the first entry of a file set's history
inline constexpr uint16_t kAfterGap = 2;       // no history was found, yet earlier activity
inline constexpr uint16_t kContinuesYear = 4;  // the first of a year, after a closed one
inline constexpr uint16_t kClosesYear = 8;     // the year-to-date reset: its file's last

// What an entry's operation was. The numbers are the format's: never change one.
enum class HistoryKind : uint8_t {
  kChange = 0,  // a commit that nobody described: its records say what changed
  kEmployerData = 1,
  kEmployeeAdded = 2,
  kEmployeeChanged = 3,
  kEmployeeDeleted = 4,
  kTransactionStored = 5,
  kTransactionChanged = 6,
  kTransactionDeleted = 7,
  kPosting = 8,  // one posting group
  kYearEndReset = 9,
  kRestore = 10,
  kIndexRebuild = 11,
};
inline constexpr int kHistoryKinds = 12;
// "change", "employer data", "employee added", ... "index rebuild"; "kind N" for a
// number the format does not know.
std::string history_kind_text(int kind);

// Which file a change is of. The numbers are the format's.
enum class HistoryFile : uint8_t { kMaster = 1, kTransactions = 2, kEmployerData = 3 };

// The description of an operation, set before its commit (History::note).
struct HistoryOperation {
  HistoryKind kind = HistoryKind::kChange;
  std::string employee;             // employee number (3 characters), "" when none
  int trans_recno = 0;              // a transaction's record number, 0 when none
  std::string text;                 // a posting's date of report as typed, a restore's backup
  uint64_t reference_sequence = 0;  // a restore: the backup's last history sequence
  int year = 0;                     // a reset: the year it closes, 0 for the clock's year
};

using HistoryHash = std::array<uint8_t, history::kHashSize>;

// -------------------------------------------------------------------------------------
// Reading: the entries of a history file, decoded. This API is kept stable for the
// tools built on it.

// One changed record: its bytes before (had_before false when the record was past the
// file's end) and after (has_after false when it is past the new end).
struct HistoryChange {
  HistoryFile file = HistoryFile::kMaster;
  int recno = 0;
  bool had_before = false;
  bool has_after = false;
  std::string before;
  std::string after;
};

struct HistoryEntry {
  uint64_t offset = 0;  // in its file
  uint32_t length = 0;
  uint64_t sequence = 0;
  uint16_t flags = 0;
  HistoryHash previous_hash{};
  HistoryHash hash{};
  std::string local_date;  // MM-DD-YYYY
  std::string local_time;  // HH:MM:SS
  std::string utc;         // YYYY-MM-DDTHH:MM:SSZ
  int kind = 0;            // a HistoryKind's number
  std::string employee;    // blanks trimmed: "" when none
  int year = 0;
  int trans_recno = 0;
  uint64_t reference_sequence = 0;
  std::string text;
  std::vector<HistoryChange> changes;
};

// Decodes one whole entry (bytes holds exactly its L bytes) and checks its own hash.
// False, with *why, when any field breaks the format.
bool decode_history_entry(std::string_view bytes, HistoryEntry* entry, std::string* why);

// What stopped a reading before the file's end.
enum class HistoryDamage {
  kNone,
  kTorn,         // the last entry was cut short: an append that did not finish
  kNotAnEntry,   // bytes that are not an entry (a wrong head, lengths that do not fit)
  kAltered,      // an entry whose bytes do not give its own hash
  kBrokenChain,  // an entry that does not follow the one before (hash or sequence)
};

// Reads a history file entry by entry, from the start, checking each entry and the
// chain. A file of several hundred megabytes is never held whole.
class HistoryReader {
 public:
  HistoryReader(FileSystem& fs, std::string path);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  // Opens the file: 0, ENOENT when it is missing, or the errno of the failure.
  int open();
  // The next entry: true with *entry, false at the end of the file or at damage (then
  // damage() says which, where() where, what() in words). A read failure is a
  // DeviceError.
  bool next(HistoryEntry* entry);
  HistoryDamage damage() const { return damage_; }
  uint64_t where() const { return damage_at_; }
  const std::string& what() const { return damage_text_; }
  uint64_t size() const { return size_; }
  // The first entry must follow this one (sequence and hash): the last entry of the
  // closed year a file continues.
  void expect(uint64_t sequence, const HistoryHash& hash);

 private:
  bool stop(HistoryDamage damage, uint64_t at, std::string what);

  FileSystem& fs_;
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t at_ = 0;
  bool have_last_ = false;
  uint64_t last_sequence_ = 0;
  HistoryHash last_hash_{};
  HistoryDamage damage_ = HistoryDamage::kNone;
  uint64_t damage_at_ = 0;
  std::string damage_text_;
  std::string buffer_;
};

// The result of checking a whole history file.
struct HistoryCheck {
  int err = 0;  // errno when the file cannot be read (ENOENT: missing)
  uint64_t entries = 0;
  uint64_t first_sequence = 0;
  uint64_t last_sequence = 0;
  HistoryHash last_hash{};
  uint16_t first_flags = 0;
  uint16_t last_flags = 0;
  HistoryDamage damage = HistoryDamage::kNone;
  uint64_t damage_at = 0;
  uint64_t damaged_sequence = 0;  // the sequence the damaged entry should have had
  std::string what;
  // The entries that begin after a gap (their sequence numbers).
  std::vector<uint64_t> gaps;
};
// Reads the file to its end (the chain check of quillary-check and quillary-log). A
// read failure past the opening is a DeviceError.
HistoryCheck check_history_file(FileSystem& fs, const std::string& path);

// The whole history of a data directory checked, closed years first, each file chained
// to the one before: what quillary-check and `quillary-log verify` print.
struct HistoryDirectoryCheck {
  std::vector<std::string> lines;     // a summary line for each file
  std::vector<std::string> problems;  // a broken chain, an altered entry, a torn end
  std::vector<std::string> warnings;  // the gaps
  bool ok() const { return problems.empty(); }
};
// Read failures are problems, never thrown. A directory without any history file has
// none to check (a file set from before the history, or a new one).
HistoryDirectoryCheck check_history_directory(FileSystem& fs, const std::string& directory);
// The same for one file alone (quillary-log --file).
HistoryDirectoryCheck check_one_history_file(FileSystem& fs, const std::string& path);

// The closed years beside a live history: QUILLR.LOG.YYYY[-N] in the directory,
// oldest first (by their last sequence number).
std::vector<std::string> closed_history_files(FileSystem& fs, const std::string& directory);

// Where a history stood: the sequence number and hash of its last entry (0 and zeros
// for no entry). A backup's manifest records it as the line
//   history 17 <the hash, 64 hexadecimal digits>
struct HistoryMark {
  uint64_t sequence = 0;
  HistoryHash hash{};
};
// The last entry on disk in directory: QUILLR.LOG's, or the newest closed year's when
// there is no live file yet. A tail that is not a whole entry gives no mark.
HistoryMark history_mark(FileSystem& fs, const std::string& directory);
// The manifest line of a mark, with its line end ("" for no entry).
std::string history_manifest_line(const HistoryMark& mark);
// The mark in a backup folder's manifest BACKUP.INF (none in a manifest from before the
// history, or a line out of shape).
HistoryMark backup_history_mark(FileSystem& fs, const std::string& backup_folder);

// -------------------------------------------------------------------------------------
// Writing

// The base names of the files an entry records, in the history's directory.
struct HistoryNames {
  std::string master = kMasterFileName;
  std::string trans = kTransFileName;
  std::string employer = kEmployerFileName;
  std::string index = kIndexFileName;
};

// The history of one data directory, hooked into its pager's commits. Every durable
// commit that changes a master, transaction or employer-data record, or that was
// described with note(), appends one entry.
class History : public CommitHook {
 public:
  History(Pager& pager, FileSystem& fs, const Clock& clock);
  ~History() override;
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // Finds the end of the history in directory (the pager's data directory, the drive
  // attached and exclusive), finishing a year close that a stop interrupted. Harmless
  // when open. Throws DeviceError when the file's tail is not a whole entry or cannot
  // be read. The first commit opens it with the pager's directory when nobody did.
  void open(const std::string& directory, const HistoryNames& names = {});
  bool is_open() const { return open_; }
  // Off, no commit appends an entry: only where a measurement leaves the history out
  // (the benchmarks of posting with and without it).
  void set_enabled(bool enabled) { enabled_ = enabled; }
  // Describes the next commit that changes anything (employer data, employee added,
  // changed or deleted, transaction stored, changed or deleted, each posting group with
  // the date of report, the year-to-date reset, whose commit closes the year: the file
  // becomes QUILLR.LOG.YYYY once it is checkpointed). Set right before the commit; every
  // commit clears it, and a rollback forgets it.
  void note(const HistoryOperation& operation) { noted_ = operation, has_noted_ = true; }
  // The sequence number and hash of the last entry committed (0 and zeros when none).
  uint64_t last_sequence() const { return last_sequence_; }
  const HistoryHash& last_hash() const { return last_hash_; }
  const std::string& path() const { return path_; }

  // CommitHook.
  void before_commit() override;
  void committed() override;
  void dropped() override;
  bool checkpoint_now() const override { return close_waits_; }
  void checkpointed() override;

 private:
  // The changed records of one file, appended to the entry.
  void add_changes(const std::string& name, HistoryFile file, std::string* changes, int* count,
                   std::string* employee);
  void find_start(const std::string& directory);
  bool earlier_activity() const;
  void finish_year_close();

  Pager& pager_;
  FileSystem& fs_;
  const Clock& clock_;
  bool enabled_ = true;
  bool open_ = false;
  std::string directory_;
  HistoryNames names_;
  std::string path_;
  int handle_ = -1;
  uint64_t last_sequence_ = 0;
  HistoryHash last_hash_{};
  uint16_t start_flags_ = 0;  // for the next entry, when the file has none yet
  bool has_noted_ = false;
  HistoryOperation noted_;
  // The entry of the commit under way, until it is durable.
  bool appended_ = false;
  uint64_t pending_sequence_ = 0;
  HistoryHash pending_hash_{};
  bool pending_closes_ = false;
  int pending_year_ = 0;
  // A year close committed and waiting for its checkpoint, then its rename.
  bool close_waits_ = false;
  int close_year_ = 0;
  std::vector<PendingRecord> records_;
  std::string entry_;
};

// The history of a run's payroll files: opens it in the data drive's directory (the
// drive attached). Throws DeviceError on a damaged history.
void open_history(PayrollFiles& f);

// The bytes of one entry, for the writer and for tests: head fields from the arguments,
// changes already encoded (each change head and its bytes), hash chained to previous.
std::string encode_history_entry(uint64_t sequence, uint16_t flags, const HistoryHash& previous,
                                 const std::string& date, const std::string& time,
                                 const HistoryOperation& operation, const std::string& changes,
                                 int change_count);
// "YYYY-MM-DDTHH:MM:SSZ" of a local MM-DD-YYYY and HH:MM:SS in the process's time zone;
// zeros in place of what cannot be read.
std::string utc_text(const std::string& date, const std::string& time);
// SHA-256 of the bytes.
HistoryHash sha256(const uint8_t* data, size_t n);

}  // namespace quillary
