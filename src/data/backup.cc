/*
 * Copies the payroll files into stamped folders, lists and prunes those folders, and puts one of
 * them back. A backup is filled under a temporary name and renamed once its files are synced, so a
 * half-made one is never listed. back_up_data_files makes a backup, then prunes, and throws
 * DeviceError on failure. restore_backup takes the lock, undoes an interrupted change, checks the
 * backup and keeps the current files as a new backup. Only then does it write the three record
 * files as one pager change, and the employer file after that.
 */
#include "data/backup.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "data/index_checker.h"
#include "platform/drive_path.h"
#include "platform/errors.h"

namespace quillary {

namespace {

// Does not start with a digit, so parse_name refuses it and an unfinished folder is neither listed
// nor pruned.
constexpr char kTemporaryPrefix[] = ".tmp-";
constexpr size_t kStampLength = 15;  // yyyymmdd-hhmmss
constexpr size_t kCopyBytes = 1 << 20;
// A restore reads each file of the backup whole; a full master file is under 3 MB, a
// full transaction file about 3 MB and a full index under 9 MB: anything this long is
// not one.
constexpr off_t kLongestRestoredFile = 64L << 20;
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

// Oldest first: by the time, then the counter.
bool older(const std::string& a, const std::string& b) {
  NameParts pa, pb;
  parse_name(a, &pa);
  parse_name(b, &pb);
  // Stamps have a fixed width with the year first, so text order is time order.
  if (pa.stamp != pb.stamp) return pa.stamp < pb.stamp;
  // Compared as numbers, because as text "10" would come before "2". The whole name then settles
  // two kinds made in the same second.
  if (pa.counter != pb.counter) return pa.counter < pb.counter;
  return a < b;
}

// Names without a path: the same name is used in the data directory and inside a backup folder.
std::vector<std::string> files_of(const DataDirectory& dir) {
  return {dir.master_file, dir.index_file, dir.trans_file, dir.employer_file};
}

// Reads a whole file.
int read_whole(FileSystem& fs, const std::string& path, std::string* bytes) {
  int fd = -1;
  if (int err = fs.open_read(path, &fd); err != 0) return err;
  off_t size = 0;
  int err = fs.file_size(fd, &size);
  // Checked before the buffer is sized, so an overlong file costs no memory.
  if (err == 0 && size > kLongestRestoredFile) err = EFBIG;
  if (err == 0) {
    bytes->assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    err = fs.pread(fd, bytes->data(), bytes->size(), 0, &got);
    // Fewer bytes than the size just read would restore a cut file, so that counts as a read
    // error.
    if (err == 0 && got != bytes->size()) err = EIO;
  }
  fs.close(fd);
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

// Deletes a backup folder and the files in it.
int remove_folder(FileSystem& fs, const std::string& path) {
  // The files go before the folder. The first failure stops the work and may leave the folder with
  // some files already deleted.
  std::vector<std::string> names;
  if (int err = fs.list_directory(path, &names); err != 0) return err;
  for (const std::string& name : names) {
    if (int err = fs.remove_file(path_in(path, name)); err != 0) return err;
  }
  return fs.remove_directory(path);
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
  // What an interrupted backup left behind goes first.
  for (const std::string& n : names) {
    // The result is ignored, so a leftover that cannot be deleted does not by itself stop the new
    // backup.
    if (n.rfind(kTemporaryPrefix, 0) == 0) remove_folder(fs, path_in(folder, n));
  }
  const std::string base = backup_stamp(clock) + "-" + kind;
  *name = base;
  // Two backups of one kind in the same second need different names: the first has no counter, the
  // next ones get -2, -3 and so on.
  for (int counter = 2; std::find(names.begin(), names.end(), *name) != names.end(); ++counter) {
    *name = base + "-" + std::to_string(counter);
  }
  const std::string temporary = path_in(folder, kTemporaryPrefix + *name);
  if (int err = fs.make_directory(temporary); err != 0) return err;
  int err = 0;
  for (const std::string& file : files_of(dir)) {
    const std::string from = path_in(dir.path, file);
    // A missing file is left out rather than copied as empty, and restore_backup reads its absence
    // as "was missing then".
    if (!fs.file_exists(from)) continue;
    if ((err = copy_file(fs, from, path_in(temporary, file))) != 0) break;
  }
  // The order matters: file contents first, then the folder's entries, then the rename. Otherwise
  // a crash could leave the final name on an incomplete folder.
  if (err == 0) err = fs.sync_directory(temporary);
  if (err == 0) err = fs.rename(temporary, path_in(folder, *name));
  if (err != 0) {
    // Its own result is dropped so that the caller gets the error that stopped the copy.
    remove_folder(fs, temporary);
    return err;
  }
  // The rename itself is durable only once the folder that holds both names is synced.
  return fs.sync_directory(folder);
}

int list_backups(FileSystem& fs, const DataDirectory& dir, std::vector<Backup>* backups) {
  backups->clear();
  const std::string folder = path_in(dir.path, kBackupFolder);
  std::vector<std::string> names;
  // Without a backup folder there are no backups yet, which gives an empty list and not an error.
  if (int err = fs.list_directory(folder, &names); err != 0) return err == ENOENT ? 0 : err;
  std::vector<std::string> found;
  for (const std::string& n : names) {
    // Leaves out temporary folders, plain files and anything else with a name that does not parse.
    if (is_backup_name(n) && fs.directory_exists(path_in(folder, n))) found.push_back(n);
  }
  std::sort(found.begin(), found.end(), older);
  for (const std::string& n : found) {
    Backup b{n, {}};
    for (const std::string& file : files_of(dir)) {
      const std::string path = path_in(path_in(folder, n), file);
      int fd = -1;
      // A file that cannot be opened is left off the backup's list, but a failure to read a size
      // ends the whole listing.
      if (fs.open_read(path, &fd) != 0) continue;
      off_t size = 0;
      const int err = fs.file_size(fd, &size);
      fs.close(fd);
      if (err != 0) return err;
      b.files.push_back({file, static_cast<long long>(size)});
    }
    backups->push_back(std::move(b));
  }
  return 0;
}

int prune_backups(FileSystem& fs, const DataDirectory& dir) {
  std::vector<Backup> backups;
  if (int err = list_backups(fs, dir, &backups); err != 0) return err;
  std::string newest_reset;
  for (const Backup& b : backups) {
    NameParts parts;
    parse_name(b.name, &parts);
    // The list runs oldest first, so the last match is the newest reset.
    if (parts.kind == "reset") newest_reset = b.name;
  }
  const std::string folder = path_in(dir.path, kBackupFolder);
  // The sizes are unsigned, so the comparison keeps a short list from wrapping round to a huge
  // count. With three backups more than kBackupsKept, the three oldest are looked at.
  const size_t old = backups.size() > kBackupsKept ? backups.size() - kBackupsKept : 0;
  bool removed = false;
  for (size_t i = 0; i < old; ++i) {
    // The newest reset backup stays however old it is, so one more than kBackupsKept can remain.
    if (backups[i].name == newest_reset) continue;
    if (int err = remove_folder(fs, path_in(folder, backups[i].name)); err != 0) return err;
    removed = true;
  }
  return removed ? fs.sync_directory(folder) : 0;
}

// Throws instead of returning an error, so a caller that runs this before its change does not go
// on without the backup. Pruning comes second, so old backups are deleted only once the new one is
// complete.
void back_up_data_files(PayrollFiles& f, const std::string& kind) {
  if (!f.backup_before_changes) return;
  const DataDirectory dir = data_directory(f);
  std::string name;
  int err = make_backup(f.fs, f.clock, dir, kind, &name);
  if (err == 0) err = prune_backups(f.fs, dir);
  if (err != 0) {
    throw DeviceError{error_code_for_errno(err),
                      path_in(dir.path, kBackupFolder) + " " + kind + ": " + errno_text(err)};
  }
}

namespace {

// Points at a name inside the DataDirectory, which must outlive the list. The employer file has no
// entry because it is replaced whole, outside the pager.
struct PagerFile {
  const std::string* name;
  int record_length;
};

// Puts one record file back as the backup holds it (empty when the backup has none):
// the records that differ are written and a longer file is cut.
void put_back(Pager& pager, const std::string& path, int record_length, const std::string& bytes) {
  const int handle = pager.open(path, record_length);
  std::vector<uint8_t> current(record_length);
  // Rounded up, so a partial last record counts: 300 bytes in records of 128 give 3 records, the
  // last with 44 bytes.
  const size_t records = (bytes.size() + record_length - 1) / record_length;
  for (size_t r = 1; r <= records; ++r) {
    const size_t at = (r - 1) * record_length;
    const size_t n = std::min<size_t>(record_length, bytes.size() - at);
    pager.read(handle, static_cast<int>(r), current.data());
    // The last record always, so that the length comes out right.
    if (r == records || std::memcmp(current.data(), bytes.data() + at, n) != 0) {
      pager.write(handle, static_cast<int>(r), reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                  n);
    }
  }
  // Drops what the current file has beyond the backup's length. For empty bytes the loop writes
  // nothing and this call alone empties the file.
  pager.cut(handle, static_cast<off_t>(bytes.size()));
  pager.close(handle);
}

}  // namespace

// Returns 0 when restored, 1 when the backup is missing or damaged, and 2 when the files are in
// use or a step failed. The reason goes to out.
int restore_backup(FileSystem& fs, const Clock& clock, const DataDirectory& dir,
                   const std::string& name, std::ostream& out) {
  const std::string folder = path_in(dir.path, kBackupFolder);
  const std::string source = path_in(folder, name);
  Pager pager(fs);
  const int lock_err =
      pager.attach_drive(path_in(dir.path, "QUILLR.LCK"), path_in(dir.path, "QUILLR.JNL"));
  if (lock_err == EWOULDBLOCK) {
    out << dir.path << ": the payroll files are in use by the program; restore after it has "
        << "ended\n";
    return 2;
  }
  if (lock_err != 0) {
    out << dir.path << ": " << errno_text(lock_err) << "\n";
    return 2;
  }
  const std::vector<PagerFile> pager_files = {{&dir.index_file, kIndexNodeSize},
                                              {&dir.master_file, kMasterRecordLength},
                                              {&dir.trans_file, kTransRecordLength}};
  try {
    // Must come before make_backup below, or the kept copy would hold a half-made change. It runs
    // even when the name then proves wrong.
    pager.recover({dir.index_file, dir.master_file, dir.trans_file});
    // A name that parses holds only digits, hyphens and a kind, so source cannot lead out of the
    // backup folder.
    if (!is_backup_name(name) || !fs.directory_exists(source)) {
      out << "no backup " << name << " in " << folder << "\n";
      return 1;
    }
    std::ostringstream report;
    // The check reads the backup, not the current files, and its report is shown only when it
    // finds damage.
    if (check_data_directory(fs, source, false, report) != 0) {
      out << "backup " << name << " is damaged; nothing was restored\n" << report.str();
      return 1;
    }
    std::string kept;
    // make_backup does not prune, so the backup being restored cannot be deleted before it has
    // been read.
    if (int err = make_backup(fs, clock, dir, "restore", &kept); err != 0) {
      out << folder << ": the current files cannot be kept: " << errno_text(err)
          << "; nothing was restored\n";
      return 2;
    }
    std::vector<bool> in_backup;
    for (const PagerFile& file : pager_files) {
      std::string bytes;
      const std::string from = path_in(source, *file.name);
      const bool there = fs.file_exists(from);
      in_backup.push_back(there);
      if (there) {
        if (int err = read_whole(fs, from, &bytes); err != 0) {
          // Files put back in earlier rounds belong to the same uncommitted change, so this undoes
          // them too.
          pager.rollback();
          out << from << ": " << errno_text(err) << "; nothing was restored\n";
          return 2;
        }
      }
      put_back(pager, path_in(dir.path, *file.name), file.record_length, bytes);
    }
    // The three files change together here. A later failure no longer brings the old ones back,
    // which is why the messages below name the kept backup.
    pager.commit();
    // A file the backup does not have was missing then: it goes again (it is empty now,
    // which the program reads the same way).
    for (size_t i = 0; i < pager_files.size(); ++i) {
      if (!in_backup[i]) pager.remove(path_in(dir.path, *pager_files[i].name));
    }
    const std::string employer_from = path_in(source, dir.employer_file);
    // When the backup has no employer file, the current one stays as it is.
    if (fs.file_exists(employer_from)) {
      std::string bytes;
      int err = read_whole(fs, employer_from, &bytes);
      if (err == 0) err = fs.replace_file(path_in(dir.path, dir.employer_file), bytes);
      if (err != 0) {
        out << path_in(dir.path, dir.employer_file) << ": " << errno_text(err)
            << "; the other files were restored, the files before are in " << path_in(folder, kept)
            << "\n";
        return 2;
      }
    }
    // The restore is already done, so a failed pruning is reported but the result is still 0.
    if (int err = prune_backups(fs, dir); err != 0) {
      out << folder << ": old backups not deleted: " << errno_text(err) << "\n";
    }
    out << "restored " << name << "; the files before it are in " << path_in(folder, kept) << "\n";
    return 0;
  } catch (const DeviceError& e) {
    // The file system calls above return error numbers that are handled on the spot; this is for
    // steps that throw, such as a failing pager call.
    pager.rollback();
    out << e.where << ": the restore failed; an interrupted change is undone the next "
        << "time the program starts\n";
    return 2;
  }
}

}  // namespace quillary
