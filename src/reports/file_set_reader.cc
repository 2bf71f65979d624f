/*
 * Runs a caller's reading of a data directory under the drive's shared lock and turns a refusal
 * into one line of text. read_file_set names the files, takes the lock, vets the paths the caller
 * lists and looks for interrupted work before it hands over the store. Refusals on the way are
 * thrown as DeviceError by refuse_reading and caught in read_file_set, whose empty result means
 * success. employee_files_there is meant for the callback, before the employees are opened.
 */
#include "reports/file_set_reader.h"

#include <errno.h>

#include <cstring>

#include "data/index_checker.h"
#include "data/payroll_files.h"
#include "data/payroll_store.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace quillary {

// A directory such as "a:b" becomes "./a:b/", so that the path no longer begins with a letter and
// a colon; a slash already at the end is not doubled.
std::string data_file_in(const std::string& dir, std::string_view name) {
  std::string prefix = dir;
  if (prefix.size() >= 2 && prefix[1] == ':') prefix = "./" + prefix;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix + std::string(name);
}

// The message travels in the error's where field, which read_file_set returns as its refusal.
void refuse_reading(const std::string& message) {
  throw DeviceError{error_code::kDeviceIo, message};
}

void refuse_unless_regular(FileSystem& fs, const std::string& path) {
  EntryKind kind{};
  // A path whose kind cannot be found out passes too, so a missing file is not refused here.
  if (fs.entry_kind(path, &kind) != 0 || kind == EntryKind::kRegular) return;
  if (kind == EntryKind::kDirectory) refuse_reading(path + ": is a directory");
  if (kind == EntryKind::kLink) {
    refuse_reading(path + ": a symbolic link, which the program never opens");
  }
  refuse_reading(path + ": " + file_error_text(kNotRegularFile));
}

// True only with both files there; false means there are no employees to read, and a pair that
// does not fit together throws.
bool employee_files_there(PayrollFiles& f) {
  const bool index_there = f.fs.file_exists(f.index_file_name);
  const bool master_there = f.fs.file_exists(f.master_file_name);
  if (index_there && master_there) return true;
  if (master_there) {
    f.master_file.open(f.master_file_name);
    // A master file no longer than one record counts as holding no employees.
    const bool records = f.master_file.length_bytes() > kMasterRecordLength;
    f.master_file.close();
    // With records the opening refuses the missing index before anything else.
    if (records) open_index_and_master(f);
  } else if (index_there) {
    // The program would make a new, empty master file beside the index.
    f.index_file.open(f.index_file_name);
    RecordFileReader reader(f.index_file);
    const IndexCheck check = check_index(reader);
    // Taken while the file is still open. Problems are refused only in an index longer than one
    // node.
    const bool holds_nodes = f.index_file.length_bytes() > kIndexNodeSize;
    f.index_file.close();
    if (holds_nodes && !check.ok()) {
      refuse_reading(f.index_file_name + ": " + check.problems.front());
    }
    if (check.keys > 0) {
      refuse_reading(f.master_file_name + ": missing, while the index lists " +
                     std::to_string(check.keys) + " entries");
    }
  }
  return false;
}

std::optional<std::string> read_file_set(FileSystem& fs, const std::string& dir,
                                         const ReadingAdvice& advice,
                                         const std::function<std::vector<std::string>()>& checked,
                                         const std::function<void(PayrollStore&)>& read) {
  if (!fs.directory_exists(dir)) return dir + ": no such directory";
  SystemClock clock;  // a read-only index stamps nothing
  PayrollFiles f(fs, clock);
  f.employer_file_name = data_file_in(dir, kEmployerFileName);
  f.index_file_name = data_file_in(dir, kIndexFileName);
  f.master_file_name = data_file_in(dir, kMasterFileName);
  f.trans_file_name = data_file_in(dir, kTransFileName);
  const std::string lock = data_file_in(dir, kLockFileName);
  const int err =
      f.pager.attach_drive(lock, data_file_in(dir, kLogFileName), Pager::DriveAccess::kShared);
  // Another holder of the lock gets advice on what to do; other errors give the system's own text.
  if (err == EWOULDBLOCK) {
    return dir + ": the payroll files are in use by the program; " +
           std::string(advice.after_program) + " after it has ended";
  }
  if (err != 0) return lock + ": " + std::strerror(err);
  PayrollStore store(f);
  try {
    for (const std::string& path : checked()) refuse_unless_regular(fs, path);
    // Has to come before the reading, or a half-made change would be read as data.
    if (f.pager.work_waits(data_file_names(f))) {
      return dir +
             ": a change to the payroll files was interrupted; start the program once to "
             "undo it, then " +
             std::string(advice.after_undo);
    }
    read(store);
  } catch (const DeviceError& e) {
    // The throw may have left files open halfway through the callback, past its own closing calls.
    store.close_all();
    return e.where;
  }
  return std::nullopt;
}

}  // namespace quillary
