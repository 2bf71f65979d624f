// The rebuild works on copies in memory: the master file is read whole, the old index
// read whole (for the .bak copy and to know which name records it reached), and the new
// index is written by the engine into QUILLRX.IDX.tmp, made durable, read back and
// walked, and only when it holds exactly the entries the master file yields is it
// renamed over the old one, so that a failure at any point leaves the old index in
// place.
#include "data/index_rebuild.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "data/file_names.h"
#include "data/history.h"
#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace quillary {

namespace {

// The end of every refusal that comes before the rename.
constexpr char kNotRebuilt[] = "; the index was not rebuilt";

// Thrown by rebuild and write_new_index to give up with a message; run_index_rebuild prints why
// and returns 2.
struct Refused {
  std::string why;
};

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw Refused{path + ": " + why + kNotRebuilt};
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The longest file of one kind the rebuild reads, as the refusal of a longer one names
// it.
struct Bound {
  const char* what;
  off_t records;
  int record_length;
  off_t bytes() const { return records * record_length; }
};
constexpr Bound kMasterBound{"a master file", kLongestMasterFile / kMasterRecordLength,
                             kMasterRecordLength};
constexpr Bound kIndexBound{"an index", kLongestIndexFile / kIndexRecordSize, kIndexRecordSize};

// Reads the whole regular file at path, of at most bound.bytes(). A missing file is
// false when missing_ok; every other failure refuses: a file that is too long, not a
// regular file, unreadable, or that ends before its size.
bool read_whole_file(FileSystem& fs, const std::string& path, const Bound& bound, bool missing_ok,
                     std::string* bytes) {
  int fd = -1;
  if (const int err = fs.open_read(path, &fd); err != 0) {
    if (err == ENOENT && missing_ok) return false;
    refuse(path, file_error_text(err));
  }
  struct Closer {
    FileSystem& fs;
    int fd;
    ~Closer() { fs.close(fd); }
  } closer{fs, fd};
  off_t size = 0;
  if (const int err = fs.file_size(fd, &size); err != 0) refuse(path, file_error_text(err));
  if (size > bound.bytes()) {
    refuse(path, std::to_string(size) + " bytes, longer than " + bound.what + " can be (" +
                     std::to_string(bound.records) + " records of " +
                     std::to_string(bound.record_length) + " bytes)");
  }
  bytes->assign(static_cast<size_t>(size), '\0');
  size_t got = 0;
  if (const int err = fs.pread(fd, bytes->data(), bytes->size(), 0, &got); err != 0) {
    refuse(path, file_error_text(err));
  }
  if (got != bytes->size()) {
    refuse(path, "read " + std::to_string(got) + " of its " + std::to_string(size) +
                     " bytes (the file ended early)");
  }
  return true;
}

using Entries = std::vector<std::pair<std::string, int>>;

// The entries the master file yields, in key order: key and record number of the last
// record with that key.
Entries master_entries(const std::string& master) {
  std::map<std::string, int> keys;
  const int count = record_count_for_length(static_cast<off_t>(master.size()), kMasterRecordLength);
  BytesRecordReader reader(master, kMasterRecordLength);
  uint8_t record[kMasterRecordLength];
  for (int r = 2; r <= count; ++r) {
    reader.read(r, record);
    const std::string key(reinterpret_cast<const char*>(record), kMasterKeyWidth);
    if (well_formed_master_key(key)) keys[key] = r;
  }
  return Entries(keys.begin(), keys.end());
}

// The walk of an index file's bytes: its leaf entries in key order, and what the check
// of its structure found.
IndexCheck walk_index(const std::string& bytes) {
  BytesRecordReader reader(bytes, kIndexRecordSize);
  IndexCheckOptions options;
  options.collect_entries = true;
  return check_index(reader, options);
}

// The (key, record) pairs the old index's entries reach, as far as it can be walked.
std::set<std::pair<std::string, int>> reached_entries(const std::string& old_index) {
  std::set<std::pair<std::string, int>> reached;
  for (const IndexEntry& e : walk_index(old_index).entries) reached.insert({e.key, e.pointer});
  return reached;
}

std::string entry_text(const Entries& entries, size_t i) {
  if (i >= entries.size()) return "none";
  return "\"" + entries[i].first + "\" record " + std::to_string(entries[i].second);
}

// The temporary index the engine builds, removed at the end (its bytes go into the
// index through the pager).
class TemporaryIndex {
 public:
  TemporaryIndex(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~TemporaryIndex() { fs_.remove_file(path_); }
  TemporaryIndex(const TemporaryIndex&) = delete;
  TemporaryIndex& operator=(const TemporaryIndex&) = delete;
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
};

void write_new_index(FileSystem& fs, const std::string& path, const Entries& entries) {
  if (const int err = fs.remove_file(path); err != 0 && err != ENOENT) {
    refuse(path, file_error_text(err));
  }
  SystemClock clock;
  RecordFile file(fs, kIndexRecordSize);
  file.open(path);
  KeyedIndex index(file, clock);
  for (const auto& [key, recno] : entries) index_insert(index, key, recno);
  index_close(index);
  int fd = -1;
  if (const int err = fs.open_read(path, &fd); err != 0) refuse(path, file_error_text(err));
  const int err = fs.sync(fd);
  fs.close(fd);
  if (err != 0) refuse(path, file_error_text(err));
}

// Reads the new index back and walks it: refused unless its structure is sound and its
// entries are, one for one, those the master file yields. Returns its bytes.
std::string verify_new_index(FileSystem& fs, const std::string& path, const Entries& due) {
  std::string bytes;
  read_whole_file(fs, path, kIndexBound, false, &bytes);
  const IndexCheck check = walk_index(bytes);
  if (!check.ok()) refuse(path, "the index written is damaged, " + check.problems.front());
  Entries written;
  written.reserve(check.entries.size());
  for (const IndexEntry& e : check.entries) written.push_back({e.key, e.pointer});
  size_t i = 0;
  while (i < written.size() && i < due.size() && written[i] == due[i]) ++i;
  if (i < written.size() || i < due.size()) {
    refuse(path, "the index written differs from the " + plural(due.size(), "entry", "entries") +
                     " of the master file at entry " + std::to_string(i + 1) + ": " +
                     entry_text(written, i) + " where " + entry_text(due, i) + " is due");
  }
  return bytes;
}

// Puts the new index's bytes over the old one's through the pager: one commit, with the
// rebuild's history entry, then a checkpoint.
void put_in_place(Pager& pager, History& history, const std::string& dir,
                  const std::string& index_path, const std::string& bytes) {
  history.open(dir);
  put_file_bytes(pager, index_path, kIndexRecordSize, bytes);
  HistoryOperation rebuilt;
  rebuilt.kind = HistoryKind::kIndexRebuild;
  history.note(rebuilt);
  pager.commit();
  pager.checkpoint();
}

void rebuild(Pager& pager, History& history, FileSystem& fs, const std::string& dir,
             std::ostream& out) {
  const std::string index_path = dir + "/" + kIndexFileName;
  const std::string master_path = dir + "/" + kMasterFileName;
  const std::string backup_path = index_path + ".bak";
  // Both files are read whole before anything is written.
  std::string master;
  read_whole_file(fs, master_path, kMasterBound, false, &master);
  std::string old_index;
  const bool had_index = read_whole_file(fs, index_path, kIndexBound, true, &old_index);

  const Entries entries = master_entries(master);
  TemporaryIndex temp(fs, index_path + ".tmp");
  write_new_index(fs, temp.path(), entries);
  const std::string index = verify_new_index(fs, temp.path(), entries);
  if (had_index) {
    if (const int err = fs.replace_file(backup_path, old_index); err != 0) {
      refuse(backup_path, file_error_text(err));
    }
  }
  put_in_place(pager, history, dir, index_path, index);

  out << "rebuilt " << index_path << " from " << master_path << ": "
      << plural(entries.size(), "entry", "entries") << "\n";
  if (had_index) out << "the old index is kept as " << backup_path << "\n";
  const auto reached = reached_entries(old_index);
  std::vector<std::string> back;
  for (const auto& [key, recno] : entries) {
    if (key.back() == '!' && reached.count({key, recno}) == 0) {
      back.push_back(key.substr(0, 3) + " (record " + std::to_string(recno) + ")");
    }
  }
  if (!back.empty()) {
    out << plural(back.size(), "employee", "employees")
        << " back that no index entry reached (a deleted employee is back too; delete "
           "again any that should stay deleted):";
    for (const std::string& b : back) out << " " << b;
    out << "\n";
  }
}

}  // namespace

int run_index_rebuild(const std::string& dir, std::ostream& out) {
  PosixFileSystem fs;
  return run_index_rebuild(fs, dir, out);
}

int run_index_rebuild(FileSystem& fs, const std::string& dir, std::ostream& out) {
  Pager pager(fs);
  SystemClock clock;
  History history(pager, fs, clock);
  const int lock_err = pager.attach_drive(dir + "/" + kLockFileName, dir + "/" + kLogFileName);
  if (lock_err == EWOULDBLOCK) {
    out << dir << ": the payroll files are in use by the program; rebuild the index after it "
        << "has ended\n";
    return 2;
  }
  if (lock_err != 0) {
    out << dir << "/" << kLockFileName << ": " << file_error_text(lock_err) << "\n";
    return 2;
  }
  try {
    // What the log holds goes into the files first, as the program's start does.
    if (pager.recover(committed_file_names())) {
      out << dir << ": a change to the payroll files was interrupted; it has been undone\n";
    }
    rebuild(pager, history, fs, dir, out);
  } catch (const Refused& r) {
    out << r.why << "\n";
    return 2;
  } catch (const DeviceError& e) {
    out << e.where << kNotRebuilt << "\n";
    return 2;
  }
  return check_data_directory(fs, dir, false, out);
}

}  // namespace quillary
