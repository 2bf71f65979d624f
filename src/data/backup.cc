#include "data/backup.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "data/index_checker.h"
#include "data/master_file.h"
#include "data/record_file.h"
#include "data/transaction_file.h"
#include "platform/drive_path.h"
#include "platform/errors.h"

namespace quillary {

namespace {

constexpr char kTemporaryPrefix[] = ".tmp-";
constexpr size_t kStampLength = 15;  // yyyymmdd-hhmmss
constexpr size_t kCopyBytes = 1 << 20;
constexpr char kManifestFirstLine[] = "quillary backup 1";
constexpr off_t kLongestManifest = 4096;
// The largest legal size of each file a restore puts back: a master file of 32000
// records; a transaction file and an index of as many records as a record number
// reaches; an employer data line of eleven items of at most 255 characters each.
constexpr off_t kLongestMaster = off_t{32000} * kMasterRecordLength;
constexpr off_t kLongestTransactions = off_t{kMaxRecordNumber} * kTransRecordLength;
constexpr off_t kLongestIndex = off_t{kMaxRecordNumber} * kIndexNodeSize;
constexpr off_t kLongestEmployerData = 4096;
// A backup folder holds the four data files and its manifest; removing one goes no
// deeper than this into folders someone put in it.
constexpr int kDeepestRemoval = 4;
// A folder of another kind is not taken for a backup. No kind begins with another one, so the
// first match in parse_name is the only one possible.
const char* const kKinds[] = {"post", "reset", "restore"};

// False when the text is too short, so a caller may pass a range that runs past the end.
bool all_digits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// A backup name taken apart: its stamp, kind and counter (1 without one).
struct NameParts {
  std::string stamp;
  std::string kind;
  long counter = 1;
};

// Fills parts only on success. After the stamp, "post" gives counter 1 and "post-2" gives counter
// 2, while "post-1", "post-02" and "postx" are refused: make_backup does not write such names.
bool parse_name(const std::string& name, NameParts* parts) {
  if (name.size() <= kStampLength + 1 || !all_digits(name, 0, 8) || name[8] != '-' ||
      !all_digits(name, 9, 6) || name[kStampLength] != '-') {
    return false;
  }
  const std::string rest = name.substr(kStampLength + 1);
  for (const char* kind : kKinds) {
    const std::string k = kind;
    if (rest.compare(0, k.size(), k) != 0) continue;
    NameParts p{name.substr(0, kStampLength), k, 1};
    if (rest.size() == k.size()) {
      *parts = p;
      return true;
    }
    const std::string counter = rest.substr(k.size());
    // The size includes the hyphen, so at most six digits are left and std::stol below cannot
    // overflow.
    if (counter.size() < 2 || counter.size() > 7 || counter[0] != '-' || counter[1] == '0' ||
        !all_digits(counter, 1, counter.size() - 1)) {
      return false;
    }
    p.counter = std::stol(counter.substr(1));
    if (p.counter < 2) return false;
    *parts = p;
    return true;
  }
  return false;
}

std::string kind_of(const std::string& name) {
  NameParts parts;
  parse_name(name, &parts);
  return parts.kind;
}

// Oldest first: numbered backups after those without a manifest, by their sequence;
// those without one by the time in their names, then the counter.
bool older(const Backup& a, const Backup& b) {
  if ((a.sequence == 0) != (b.sequence == 0)) return a.sequence == 0;
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  NameParts pa, pb;
  parse_name(a.name, &pa);
  parse_name(b.name, &pb);
  if (pa.stamp != pb.stamp) return pa.stamp < pb.stamp;
  if (pa.counter != pb.counter) return pa.counter < pb.counter;
  return a.name < b.name;
}

// Names without a path: the same name is used in the data directory and inside a backup folder.
std::vector<std::string> files_of(const DataDirectory& dir) {
  return {dir.master_file, dir.index_file, dir.trans_file, dir.employer_file};
}

// Reads a whole regular file of at most longest bytes (EFBIG when it is longer).
int read_whole(FileSystem& fs, const std::string& path, off_t longest, std::string* bytes) {
  int fd = -1;
  if (int err = fs.open_read(path, &fd); err != 0) return err;
  off_t size = 0;
  int err = fs.file_size(fd, &size);
  if (err == 0 && size > longest) err = EFBIG;
  if (err == 0) {
    bytes->assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    err = fs.pread(fd, bytes->data(), bytes->size(), 0, &got);
    if (err == 0 && got != bytes->size()) err = EIO;
  }
  fs.close(fd);
  return err;
}

// Writes a new file and makes it durable.
int write_new_file(FileSystem& fs, const std::string& path, const std::string& bytes) {
  int fd = -1;
  if (int err = fs.open_rw(path, &fd); err != 0) return err;
  int err = fs.pwrite(fd, bytes.data(), bytes.size(), 0);
  if (err == 0) err = fs.sync(fd);
  if (const int closed = fs.close(fd); err == 0) err = closed;
  return err;
}

// Copies a file and makes the copy durable.
int copy_file(FileSystem& fs, const std::string& from, const std::string& to) {
  int in = -1;
  if (int err = fs.open_read(from, &in); err != 0) return err;
  int out = -1;
  if (int err = fs.open_rw(to, &out); err != 0) {
    fs.close(in);
    return err;
  }
  std::vector<char> buf(kCopyBytes);
  int err = 0;
  // A short read is not the end: the next one starts after the bytes received, and only a read of
  // zero bytes ends the copy.
  for (off_t at = 0;;) {
    size_t got = 0;
    if ((err = fs.pread(in, buf.data(), buf.size(), at, &got)) != 0 || got == 0) break;
    if ((err = fs.pwrite(out, buf.data(), got, at)) != 0) break;
    at += static_cast<off_t>(got);
  }
  if (err == 0) err = fs.sync(out);
  fs.close(in);
  // The copy is closed even after a failure, but an earlier error is the one returned.
  if (const int closed = fs.close(out); err == 0) err = closed;
  return err;
}

// Removes what path names: a folder with what is in it, a file, or a symbolic link as
// a link (never what it points to, and a folder is never listed through one).
int remove_entry(FileSystem& fs, const std::string& path, int depth) {
  EntryKind kind = EntryKind::kRegular;
  if (int err = fs.entry_kind(path, &kind); err != 0) return err == ENOENT ? 0 : err;
  if (kind != EntryKind::kDirectory) return fs.remove_file(path);
  if (depth >= kDeepestRemoval) return ENOTEMPTY;
  std::vector<std::string> names;
  if (int err = fs.list_directory(path, &names); err != 0) return err;
  for (const std::string& name : names) {
    if (int err = remove_entry(fs, path_in(path, name), depth + 1); err != 0) return err;
  }
  return fs.remove_directory(path);
}

int remove_folder(FileSystem& fs, const std::string& path) {
  return remove_entry(fs, path, 0);
}

// Takes a backup out of the list, durably, then removes it: a removal stopped half-way
// leaves a temporary folder that the next backup clears, never a listed half backup.
int retire_backup(FileSystem& fs, const std::string& folder, const std::string& name) {
  const std::string gone = path_in(folder, kTemporaryPrefix + name);
  if (int err = remove_folder(fs, gone); err != 0) return err;
  if (int err = fs.rename(path_in(folder, name), gone); err != 0) return err;
  if (int err = fs.sync_directory(folder); err != 0) return err;
  return remove_folder(fs, gone);
}

// The backup folder, made (and its name made durable) when missing.
int backup_folder(FileSystem& fs, const DataDirectory& dir, std::string* folder) {
  *folder = path_in(dir.path, kBackupFolder);
  int err = fs.make_directory(*folder);
  // The usual case from the second backup on. Only a new folder needs the sync of its parent
  // below, which makes its entry there durable.
  if (err == EEXIST) return 0;
  if (err == 0) err = fs.sync_directory(dir.path);
  return err;
}

bool is_kind(const std::string& kind) {
  return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// "yyyy-mm-dd hh:mm:ss", as a manifest's "taken" line holds it.
bool is_taken_text(const std::string& s) {
  return s.size() == 19 && all_digits(s, 0, 4) && s[4] == '-' && all_digits(s, 5, 2) &&
         s[7] == '-' && all_digits(s, 8, 2) && s[10] == ' ' && all_digits(s, 11, 2) &&
         s[13] == ':' && all_digits(s, 14, 2) && s[16] == ':' && all_digits(s, 17, 2);
}

// The "taken" text of a name's stamp, yyyymmdd-hhmmss.
std::string taken_of_stamp(const std::string& stamp) {
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
         stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

// What a backup folder's manifest says: the first line of each key counts, and what it
// does not say well formed (or all of it, without a manifest or with one that cannot be
// read) is left at sequence 0 and empty texts. Lines of other keys are passed over.
struct Manifest {
  long sequence = 0;
  std::string kind;
  std::string taken;
};

Manifest read_manifest(FileSystem& fs, const std::string& folder) {
  Manifest m;
  std::string text;
  if (read_whole(fs, path_in(folder, kManifestName), kLongestManifest, &text) != 0) return m;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kManifestFirstLine) return m;
  bool sequence_seen = false, kind_seen = false, taken_seen = false;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "sequence" && !sequence_seen) {
      sequence_seen = true;
      if (!value.empty() && value.size() <= 9 && all_digits(value, 0, value.size())) {
        m.sequence = std::stol(value);
      }
    } else if (key == "kind" && !kind_seen) {
      kind_seen = true;
      if (is_kind(value)) m.kind = value;
    } else if (key == "taken" && !taken_seen) {
      taken_seen = true;
      if (is_taken_text(value)) m.taken = value;
    }
  }
  return m;
}

std::string manifest_text(const Clock& clock, long sequence, const std::string& kind) {
  return std::string(kManifestFirstLine) + "\nsequence " + std::to_string(sequence) + "\nkind " +
         kind + "\ntaken " + taken_of_stamp(backup_stamp(clock)) + "\n";
}

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

std::string path_in(const std::string& path, const std::string& name) {
  // For the current directory the bare name is returned: "." and "a" give "a", while "d" and "a"
  // give "d/a".
  return path == "." ? name : path + "/" + name;
}

DataDirectory data_directory(const PayrollFiles& f) {
  DataDirectory dir;
  dir.path = directory_of(host_path(f.data_drive + f.master_file_name));
  dir.master_file = base_name(host_path(f.master_file_name));
  dir.index_file = base_name(host_path(f.index_file_name));
  dir.trans_file = base_name(host_path(f.trans_file_name));
  dir.employer_file = base_name(host_path(f.employer_file_name));
  return dir;
}

std::string backup_stamp(const Clock& clock) {
  // MM-DD-YYYY and HH:MM:SS; anything else reads as zeros rather than a strange name.
  const std::string date = clock.date();
  const std::string time = clock.time();
  auto digits = [](const std::string& s, size_t from, size_t n) {
    return all_digits(s, from, n) ? s.substr(from, n) : std::string(n, '0');
  };
  // The year is moved to the front so that names sort by time, and 09:05:07 becomes 090507. A part
  // that is not all digits turns into zeros of the same width, so the stamp keeps its 15
  // characters and still parses.
  return digits(date, 6, 4) + digits(date, 0, 2) + digits(date, 3, 2) + "-" + digits(time, 0, 2) +
         digits(time, 3, 2) + digits(time, 6, 2);
}

bool is_backup_name(const std::string& name) {
  NameParts parts;
  return parse_name(name, &parts);
}

int make_backup(FileSystem& fs, const Clock& clock, const DataDirectory& dir,
                const std::string& kind, std::string* name) {
  std::string folder;
  if (int err = backup_folder(fs, dir, &folder); err != 0) return err;
  std::vector<std::string> names;
  if (int err = fs.list_directory(folder, &names); err != 0) return err;
  // What an interrupted backup or removal left behind goes first.
  for (const std::string& n : names) {
    if (n.rfind(kTemporaryPrefix, 0) == 0) remove_folder(fs, path_in(folder, n));
  }
  std::vector<Backup> backups;
  if (int err = list_backups(fs, dir, &backups); err != 0) return err;
  long sequence = 0;
  for (const Backup& b : backups) sequence = std::max(sequence, b.sequence);
  const std::string base = backup_stamp(clock) + "-" + kind;
  *name = base;
  for (int counter = 2; std::find(names.begin(), names.end(), *name) != names.end(); ++counter) {
    *name = base + "-" + std::to_string(counter);
  }
  const std::string temporary = path_in(folder, kTemporaryPrefix + *name);
  if (int err = fs.make_directory(temporary); err != 0) return err;
  int err = 0;
  for (const std::string& file : files_of(dir)) {
    const std::string from = path_in(dir.path, file);
    if (!fs.file_exists(from)) continue;
    if ((err = copy_file(fs, from, path_in(temporary, file))) != 0) break;
  }
  if (err == 0) {
    err = write_new_file(fs, path_in(temporary, kManifestName),
                         manifest_text(clock, sequence + 1, kind) +
                             history_manifest_line(history_mark(fs, dir.path)));
  }
  if (err == 0) err = fs.sync_directory(temporary);
  if (err == 0) err = fs.rename(temporary, path_in(folder, *name));
  if (err != 0) {
    remove_folder(fs, temporary);
    return err;
  }
  return fs.sync_directory(folder);
}

int list_backups(FileSystem& fs, const DataDirectory& dir, std::vector<Backup>* backups) {
  backups->clear();
  const std::string folder = path_in(dir.path, kBackupFolder);
  std::vector<std::string> names;
  if (int err = fs.list_directory(folder, &names); err != 0) return err == ENOENT ? 0 : err;
  for (const std::string& n : names) {
    EntryKind kind = EntryKind::kRegular;
    if (!is_backup_name(n) || fs.entry_kind(path_in(folder, n), &kind) != 0 ||
        kind != EntryKind::kDirectory) {
      continue;
    }
    const Manifest manifest = read_manifest(fs, path_in(folder, n));
    NameParts parts;
    parse_name(n, &parts);
    Backup b{n,
             {},
             manifest.sequence,
             manifest.kind.empty() ? parts.kind : manifest.kind,
             manifest.taken.empty() ? taken_of_stamp(parts.stamp) : manifest.taken};
    for (const std::string& file : files_of(dir)) {
      const std::string path = path_in(path_in(folder, n), file);
      int fd = -1;
      if (fs.open_read(path, &fd) != 0) continue;
      off_t size = 0;
      const int err = fs.file_size(fd, &size);
      fs.close(fd);
      if (err != 0) return err;
      b.files.push_back({file, static_cast<long long>(size)});
    }
    backups->push_back(std::move(b));
  }
  std::sort(backups->begin(), backups->end(), older);
  return 0;
}

namespace {

// A file of a backup read for the counts: its bytes, or what keeps it from being read.
enum class Counted { kRead, kMissing, kDamaged, kUnreadable };

Counted read_counted(FileSystem& fs, const std::string& path, off_t longest, std::string* bytes) {
  switch (read_whole(fs, path, longest, bytes)) {
    case 0:
      return Counted::kRead;
    case ENOENT:
      return Counted::kMissing;
    case EFBIG:  // longer than such a file can be
    case kNotRegularFile:
    case EISDIR:
    case ELOOP:  // a symbolic link, never followed
      return Counted::kDamaged;
    default:
      return Counted::kUnreadable;
  }
}

// Why a file that is there cannot be counted ("" when it was read).
std::string unreadable_text(Counted state, const std::string& what) {
  if (state == Counted::kDamaged) return "damaged " + what;
  if (state == Counted::kUnreadable) return "unreadable " + what;
  return "";
}

// The name entries of a sound index whose entries reach their records in a sound master
// file; a new file set (neither an index nor a master record) has none.
void count_employees(FileSystem& fs, const std::string& folder, const DataDirectory& dir,
                     BackupCounts* counts) {
  std::string index, master;
  const Counted index_state =
      read_counted(fs, path_in(folder, dir.index_file), kLongestIndex, &index);
  const Counted master_state =
      read_counted(fs, path_in(folder, dir.master_file), kLongestMaster, &master);
  std::string& why = counts->employees_unknown;
  why = unreadable_text(index_state, "index");
  if (why.empty()) why = unreadable_text(master_state, "master file");
  if (!why.empty()) return;
  if (index_state == Counted::kMissing) {
    if (master.size() > static_cast<size_t>(kMasterRecordLength)) why = "index missing";
    return;
  }
  BytesRecordReader index_reader(index, kIndexNodeSize);
  IndexCheckOptions options;
  options.collect_entries = true;
  const IndexCheck check = check_index(index_reader, options);
  if (!check.ok()) {
    why = "damaged index";
    return;
  }
  if (master_state == Counted::kMissing) {
    if (!check.entries.empty()) why = "master file missing";
    return;
  }
  BytesRecordReader master_reader(master, kMasterRecordLength);
  std::vector<std::string> problems;
  check_master_records(master_reader, &problems);
  check_against_master(check.entries, master_reader, &problems);
  if (!problems.empty()) {
    why = "damaged master file";
    return;
  }
  counts->employees =
      std::count_if(check.entries.begin(), check.entries.end(),
                    [](const IndexEntry& e) { return !e.key.empty() && e.key.back() == '!'; });
}

// The transactions of a sound transaction file not marked posted; none without the file
// (as after a complete posting).
void count_open_transactions(FileSystem& fs, const std::string& folder, const DataDirectory& dir,
                             BackupCounts* counts) {
  std::string trans;
  const Counted state =
      read_counted(fs, path_in(folder, dir.trans_file), kLongestTransactions, &trans);
  if (state == Counted::kMissing) return;
  counts->transactions_unknown = unreadable_text(state, "transaction file");
  if (!counts->transactions_unknown.empty()) return;
  BytesRecordReader reader(trans, kTransRecordLength);
  std::vector<std::string> problems;
  check_transaction_records(reader, &problems);
  if (!problems.empty()) {
    counts->transactions_unknown = "damaged transaction file";
    return;
  }
  std::vector<uint8_t> record(kTransRecordLength);
  const int records = static_cast<int>(trans.size() / kTransRecordLength);
  for (int r = 2; r <= records; ++r) {
    reader.read(r, record.data());
    TransactionRecord t;
    decode_transaction(record.data(), t);
    if (t.posted_flag != "X") ++counts->open_transactions;
  }
}

// "1 employee", "2 employees"; the reason in place of the count when there is none.
std::string count_text(long count, const std::string& unknown, const std::string& one,
                       const std::string& many) {
  if (!unknown.empty()) return many + ": " + unknown;
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

BackupCounts count_backup(FileSystem& fs, const DataDirectory& dir, const Backup& backup) {
  const std::string folder = path_in(path_in(dir.path, kBackupFolder), backup.name);
  BackupCounts counts;
  count_employees(fs, folder, dir, &counts);
  count_open_transactions(fs, folder, dir, &counts);
  return counts;
}

std::string backup_kind_text(const std::string& kind) {
  if (kind == "post") return "before posting";
  if (kind == "reset") return "before the year-to-date reset";
  if (kind == "restore") return "kept at a restore";
  return kind;
}

std::string backup_listing(FileSystem& fs, const DataDirectory& dir, const Backup& backup) {
  const BackupCounts counts = count_backup(fs, dir, backup);
  std::string text =
      backup.name + "  " + backup_kind_text(backup.kind) + ", " + backup.taken + ", " +
      count_text(counts.employees, counts.employees_unknown, "employee", "employees") + ", " +
      count_text(counts.open_transactions, counts.transactions_unknown, "open transaction",
                 "open transactions") +
      "\n  ";
  if (backup.files.empty()) return text + "no files\n";
  text += "files: ";
  const char* separator = "";
  for (const BackupFile& f : backup.files) {
    text += separator + f.name + " " + std::to_string(f.bytes) + " bytes";
    separator = ", ";
  }
  return text + "\n";
}

int prune_backups(FileSystem& fs, const DataDirectory& dir, const std::string& keep) {
  std::vector<Backup> backups;
  if (int err = list_backups(fs, dir, &backups); err != 0) return err;
  std::string newest_reset;
  for (const Backup& b : backups) {
    if (kind_of(b.name) == "reset") newest_reset = b.name;
  }
  const std::string folder = path_in(dir.path, kBackupFolder);
  const size_t old = backups.size() > kBackupsKept ? backups.size() - kBackupsKept : 0;
  for (size_t i = 0; i < old; ++i) {
    if (backups[i].name == newest_reset || backups[i].name == keep) continue;
    if (int err = retire_backup(fs, folder, backups[i].name); err != 0) return err;
  }
  return 0;
}

void back_up_data_files(PayrollFiles& f, const std::string& kind) {
  if (!f.backup_before_changes) return;
  // The copies are taken of the data files: whatever the log still holds goes into them
  // first (a menu function that ended has put it there already).
  if (!f.pager.pending()) f.pager.checkpoint();
  const DataDirectory dir = data_directory(f);
  std::string name;
  int err = make_backup(f.fs, f.clock, dir, kind, &name);
  if (err == 0) err = prune_backups(f.fs, dir, name);
  if (err != 0) {
    throw DeviceError{error_code_for_errno(err),
                      path_in(dir.path, kBackupFolder) + " " + kind + ": " + errno_text(err)};
  }
}

namespace {

// A file a restore puts back.
struct RestoredFile {
  const std::string* name;
  int record_length;  // of its records in the pager
  off_t longest;      // its largest legal size
  bool required;      // a backup without it is refused
  const char* what;   // what it is, for the messages
  bool there = false;
  std::string bytes;
};

std::vector<RestoredFile> restored_files(const DataDirectory& dir) {
  std::vector<RestoredFile> files(4);
  files[0] = {&dir.index_file, kIndexNodeSize, kLongestIndex, true, "index", false, {}};
  files[1] = {
      &dir.master_file, kMasterRecordLength, kLongestMaster, true, "master file", false, {}};
  files[2] = {&dir.trans_file,
              kTransRecordLength,
              kLongestTransactions,
              false,
              "transaction file",
              false,
              {}};
  files[3] = {&dir.employer_file,
              kEmployerRecordBytes,
              kLongestEmployerData,
              true,
              "employer data",
              false,
              {}};
  return files;
}

std::vector<std::string> restored_names(const DataDirectory& dir) {
  return {dir.index_file, dir.master_file, dir.trans_file, dir.employer_file, kHistoryFileName};
}

const char* kind_text(EntryKind kind) {
  switch (kind) {
    case EntryKind::kDirectory:
      return "is a folder, not a file";
    case EntryKind::kLink:
      return "is a symbolic link, not a file";
    case EntryKind::kFifo:
      return "is a FIFO, not a file";
    default:
      return "is not a regular file";
  }
}

// A descriptor closed at the end of its scope.
struct HeldDescriptor {
  explicit HeldDescriptor(FileSystem& fs) : fs(fs) {}
  ~HeldDescriptor() {
    if (fd >= 0) fs.close(fd);
  }
  FileSystem& fs;
  int fd = -1;
};

// The outcome of a step of the restore: status 0 to go on, else the tool's status and
// the line that says why.
struct Step {
  int status = 0;
  std::string why;
};

Step refused(const std::string& why) {
  return {1, why};
}

// Reads the backup's files into files, each checked for what it is and how long.
Step read_backup(FileSystem& fs, const std::string& source, const std::string& name,
                 std::vector<RestoredFile>& files) {
  for (RestoredFile& file : files) {
    const std::string path = path_in(source, *file.name);
    const std::string label = "backup " + name + ": " + *file.name + " (the " + file.what + ")";
    EntryKind kind = EntryKind::kRegular;
    if (int err = fs.entry_kind(path, &kind); err != 0) {
      if (err != ENOENT) return {2, path + ": " + errno_text(err)};
      if (file.required) return refused(label + " is missing");
      continue;
    }
    if (kind != EntryKind::kRegular) return refused(label + " " + kind_text(kind));
    if (int err = read_whole(fs, path, file.longest, &file.bytes); err != 0) {
      if (err == EFBIG) {
        return refused(label + " is longer than it can be (at most " +
                       std::to_string(file.longest) + " bytes)");
      }
      if (err == kNotRegularFile || err == ELOOP || err == EISDIR) {
        return refused(label + " is not a regular file");
      }
      return {2, path + ": " + errno_text(err)};
    }
    file.there = true;
  }
  return {};
}

// The checks of what the files hold: the record files by the index checker, the
// employer data by the program's own reader.
Step check_backup(FileSystem& fs, const std::string& source, const std::string& name,
                  const std::vector<RestoredFile>& files) {
  std::ostringstream report;
  if (check_data_directory(fs, source, false, report) != 0) {
    std::string text = report.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return refused("backup " + name + " is damaged; nothing was restored\n" + text);
  }
  const RestoredFile& employer = files.back();
  if (!employer_data_is_whole(employer.bytes)) {
    return refused("backup " + name + ": " + *employer.name +
                   " (the employer data) does not hold the eleven items of one line; nothing "
                   "was restored");
  }
  return {};
}

// With the drive held and an interrupted change undone: checks the backup, keeps the
// current files, puts the backup's back in one commit and prunes.
Step restore_checked(Pager& pager, History& history, FileSystem& fs, const Clock& clock,
                     const DataDirectory& dir, const std::string& name) {
  const std::string folder = path_in(dir.path, kBackupFolder);
  const std::string source = path_in(folder, name);
  EntryKind kind = EntryKind::kRegular;
  if (fs.entry_kind(source, &kind) != 0 || kind != EntryKind::kDirectory) {
    return refused("no backup " + name + " in " + folder);
  }
  std::vector<RestoredFile> files = restored_files(dir);
  const std::string nothing = "; nothing was restored";
  if (Step s = read_backup(fs, source, name, files); s.status != 0)
    return {s.status, s.why + nothing};
  if (Step s = check_backup(fs, source, name, files); s.status != 0) return s;
  std::string kept;
  if (int err = make_backup(fs, clock, dir, "restore", &kept); err != 0) {
    return {2, folder + ": the current files cannot be kept: " + errno_text(err) + nothing};
  }
  for (const RestoredFile& file : files) {
    // Empty when the backup has none: the file is cut to nothing.
    put_file_bytes(pager, path_in(dir.path, *file.name), file.record_length, file.bytes);
  }
  // The history is never put back: the restore is one more entry of it, in the same
  // commit, naming the entry the history stood at when the backup was taken.
  HistoryOperation restore;
  restore.kind = HistoryKind::kRestore;
  restore.text = name;
  restore.reference_sequence = backup_history_mark(fs, source).sequence;
  history.note(restore);
  pager.commit();
  // A file the backup does not have was missing then: it goes again (it is empty now,
  // which the program reads the same way).
  for (const RestoredFile& file : files) {
    if (!file.there) pager.remove(path_in(dir.path, *file.name));
  }
  std::string message =
      "restored " + name + "; the files before it are in " + path_in(folder, kept);
  if (int err = prune_backups(fs, dir, kept); err != 0) {
    message = folder + ": old backups not deleted: " + errno_text(err) + "\n" + message;
  }
  return {0, message};
}

}  // namespace

int restore_backup(FileSystem& fs, const Clock& clock, const DataDirectory& dir,
                   const std::string& name, std::ostream& out) {
  const std::string folder = path_in(dir.path, kBackupFolder);
  EntryKind kind = EntryKind::kRegular;
  if (!is_backup_name(name) || fs.entry_kind(folder, &kind) != 0 || kind != EntryKind::kDirectory) {
    out << "no backup " << name << " in " << folder << "\n";
    return 1;
  }
  HeldDescriptor restore_lock(fs);
  if (int err = fs.lock(path_in(folder, kRestoreLockName), true, &restore_lock.fd); err != 0) {
    if (err == EWOULDBLOCK) {
      out << folder << ": another restore holds the drive; try again after it has ended\n";
    } else {
      out << path_in(folder, kRestoreLockName) << ": " << errno_text(err) << "\n";
    }
    return 2;
  }
  Pager pager(fs);
  History history(pager, fs, clock);
  const int lock_err =
      pager.attach_drive(path_in(dir.path, kLockFileName), path_in(dir.path, kLogFileName));
  if (lock_err == EWOULDBLOCK) {
    out << dir.path << ": the payroll files are in use by the program; restore after it has "
        << "ended\n";
    return 2;
  }
  if (lock_err != 0) {
    out << dir.path << ": " << errno_text(lock_err) << "\n";
    return 2;
  }
  try {
    pager.recover(restored_names(dir));
    HistoryNames names;
    names.master = dir.master_file;
    names.trans = dir.trans_file;
    names.employer = dir.employer_file;
    names.index = dir.index_file;
    history.open(dir.path, names);
    const Step s = restore_checked(pager, history, fs, clock, dir, name);
    out << s.why << "\n";
    return s.status;
  } catch (const DeviceError& e) {
    pager.rollback();
    out << e.where << ": the restore failed; an interrupted change is undone the next "
        << "time the program starts\n";
    return 2;
  }
}

}  // namespace quillary
