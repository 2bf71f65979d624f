// The rebuild works on copies in memory: the master file is read whole, the old index
// read whole (for the .bak copy and to know which name records it reached), and the new
// index is written by the engine into QUILLRX.IDX.tmp, made durable and renamed over
// the old one, so that a failure at any point leaves the old index in place.
#include "data/index_rebuild.h"

#include <errno.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "data/index_checker.h"
#include "data/keyed_index.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_system.h"

namespace quillary {

namespace {

// Thrown by rebuild and write_new_index to give up with a message; run_index_rebuild prints why
// and returns 2.
struct Refused {
  std::string why;
};

std::string error_text(const std::string& path, int err) {
  return path + ": " + std::strerror(err);
}

// Key -> record number of the last record with that key.
std::map<std::string, int> master_keys(const std::string& master) {
  std::map<std::string, int> keys;
  const int count = record_count_for_length(static_cast<off_t>(master.size()), kMasterRecordLength);
  BytesRecordReader reader(master, kMasterRecordLength);
  uint8_t record[kMasterRecordLength];
  // The scan starts at record 2, so record 1 never yields a key. Assignment overwrites: if records
  // 4 and 9 hold the same key, the map ends with 9.
  for (int r = 2; r <= count; ++r) {
    reader.read(r, record);
    const std::string key(reinterpret_cast<const char*>(record), kMasterKeyWidth);
    if (well_formed_master_key(key)) keys[key] = r;
  }
  return keys;
}

// The (key, record) pairs the old index's entries reach, as far as it can be walked.
std::set<std::pair<std::string, int>> reached_entries(const std::string& old_index) {
  std::set<std::pair<std::string, int>> reached;
  BytesRecordReader reader(old_index, kIndexRecordSize);
  IndexCheckOptions options;
  options.collect_entries = true;
  for (const IndexEntry& e : check_index(reader, options).entries) {
    reached.insert({e.key, e.pointer});
  }
  return reached;
}

void write_new_index(FileSystem& fs, const std::string& path,
                     const std::map<std::string, int>& keys) {
  // A temporary file left by an earlier failed run must go first, or the engine would accept its
  // header and insert into that old tree. ENOENT is the normal case.
  if (int err = fs.remove_file(path); err != 0 && err != ENOENT)
    throw Refused{error_text(path, err)};
  SystemClock clock;
  RecordFile file(fs, kIndexRecordSize);
  file.open(path);
  KeyedIndex index(file, clock);
  for (const auto& [key, recno] : keys) index_insert(index, key, recno);
  // With no keys, no insert has loaded the header, so this close goes through close_unloaded,
  // which can still write one.
  index_close(index);
  // The engine has closed its file, so it is opened again for the sync. The data must be durable
  // before rebuild renames the file, or a crash could leave the index name on incomplete contents.
  // A sync error is held back until the descriptor is closed.
  int fd = -1;
  if (int err = fs.open_read(path, &fd); err != 0) throw Refused{error_text(path, err)};
  const int err = fs.sync(fd);
  fs.close(fd);
  if (err != 0) throw Refused{error_text(path, err)};
}

void rebuild(FileSystem& fs, const std::string& dir, std::ostream& out) {
  const std::string index_path = dir + "/QUILLRX.IDX";
  const std::string master_path = dir + "/QUILLR.DAT";
  const std::string backup_path = index_path + ".bak";
  const std::string temp_path = index_path + ".tmp";
  // With a change half done, the master file may hold only part of it, and the new index would be
  // built from that state.
  if (journal_file_is_hot(fs, dir + "/QUILLR.JNL")) {
    throw Refused{dir +
                  ": a change to the payroll files was interrupted; start the program "
                  "once to undo it, then rebuild"};
  }
  std::string master;
  if (int err = fs.read_file(master_path, &master); err != 0) {
    throw Refused{error_text(master_path, err)};
  }
  std::string old_index;
  const int old_err = fs.read_file(index_path, &old_index);
  // A missing index is accepted, since a lost one is a reason to rebuild; the backup and its
  // message are then skipped.
  if (old_err != 0 && old_err != ENOENT) throw Refused{error_text(index_path, old_err)};

  const std::map<std::string, int> keys = master_keys(master);
  if (old_err == 0) {
    if (int err = fs.replace_file(backup_path, old_index); err != 0) {
      throw Refused{error_text(backup_path, err)};
    }
  }
  write_new_index(fs, temp_path, keys);
  // Until this rename index_path has only been read. The Refused handler does not delete the
  // temporary file, so a failed rename removes it here.
  if (const int err = fs.rename(temp_path, index_path); err != 0) {
    fs.remove_file(temp_path);
    throw Refused{error_text(index_path, err)};
  }
  // The rename itself is durable only once the directory is synced.
  if (int err = fs.sync_directory(dir); err != 0) throw Refused{error_text(dir, err)};

  out << "rebuilt " << index_path << " from " << master_path << ": " << keys.size() << " entr"
      << (keys.size() == 1 ? "y" : "ies") << "\n";
  if (old_err == 0) out << "the old index is kept as " << backup_path << "\n";
  const auto reached = reached_entries(old_index);
  std::vector<std::string> back;
  for (const auto& [key, recno] : keys) {
    // Key and record number must both match: if the old entry led to record 5 and the master file
    // gives 8, the employee is listed. Keys that do not end in '!' are passed over.
    if (key.back() == '!' && reached.count({key, recno}) == 0) {
      back.push_back(key.substr(0, 3) + " (record " + std::to_string(recno) + ")");
    }
  }
  if (!back.empty()) {
    out << back.size() << " employee" << (back.size() == 1 ? "" : "s")
        << " back that no index entry reached (a deleted employee is back too; delete "
           "again any that should stay deleted):";
    for (const std::string& b : back) out << " " << b;
    out << "\n";
  }
}

}  // namespace

int run_index_rebuild(const std::string& dir, std::ostream& out) {
  PosixFileSystem fs;
  Pager pager(fs);
  const int lock_err = pager.attach_drive(dir + "/QUILLR.LCK", dir + "/QUILLR.JNL");
  if (lock_err == EWOULDBLOCK) {
    out << dir << ": the payroll files are in use by the program; rebuild the index after it "
        << "has ended\n";
    return 2;
  }
  if (lock_err != 0) {
    out << error_text(dir + "/QUILLR.LCK", lock_err) << "\n";
    return 2;
  }
  try {
    rebuild(fs, dir, out);
  } catch (const Refused& r) {
    out << r.why << "\n";
    return 2;
  } catch (const DeviceError& e) {
    // The engine reports its failures as DeviceError and may leave the temporary file half
    // written, so it is removed here.
    fs.remove_file(dir + "/QUILLRX.IDX.tmp");
    out << e.where << "\n";
    return 2;
  }
  return check_data_directory(dir, false, out);
}

}  // namespace quillary
