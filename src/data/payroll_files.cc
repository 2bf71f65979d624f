#include "data/payroll_files.h"

#include <errno.h>

#include <cstring>

#include "platform/drive_path.h"
#include "platform/errors.h"

namespace quillary {

std::string lock_path(const PayrollFiles& f) {
  return host_path(f.data_drive + kLockFileName);
}

std::string log_path(const PayrollFiles& f) {
  return host_path(f.data_drive + kLogFileName);
}

std::vector<std::string> data_file_names(const PayrollFiles& f) {
  std::vector<std::string> names;
  for (const std::string* name :
       {&f.index_file_name, &f.master_file_name, &f.trans_file_name, &f.employer_file_name}) {
    names.push_back(base_name(host_path(*name)));
  }
  names.push_back(kHistoryFileName);
  return names;
}

int lock_data_drive(PayrollFiles& f) {
  int err = f.pager.attach_drive(lock_path(f), log_path(f));
  if (err == 0 || err == EWOULDBLOCK) return err;
  if (err == ENOENT && !f.fs.directory_exists(directory_of(lock_path(f)))) err = ENXIO;
  throw DeviceError{error_code_for_errno(err), lock_path(f) + ": " + std::strerror(err)};
}

void attach_data_drive(PayrollFiles& f) {
  if (f.pager.drive_attached()) return;
  if (const int err = lock_data_drive(f); err != 0) {
    throw DeviceError{error_code::kDeviceIo, lock_path(f) + ": " + std::strerror(err)};
  }
}

namespace {

// A missing index beside a master file with records is a lost index, not a new file
// set: it is refused before the opening would create an empty one.
void refuse_missing_index(PayrollFiles& f) {
  if (f.fs.file_exists(host_path(f.index_file_name))) return;
  if (!f.fs.file_exists(host_path(f.master_file_name))) return;
  f.master_file.open(f.master_file_name);
  if (f.master_file.length_bytes() > kMasterRecordLength) {
    throw DeviceError{error_code::kDeviceIo,
                      f.index_file_name + ": missing beside a master file with records"};
  }
}

}  // namespace

bool open_index_and_master(PayrollFiles& f) {
  attach_data_drive(f);
  if (!f.pager.read_only()) open_history(f);
  refuse_missing_index(f);
  f.index_file.open(f.index_file_name);
  f.master_file.open(f.master_file_name);
  f.index.reset();
  f.index.set_read_only(f.pager.read_only());
  f.master_count = f.master_file.record_count();
  return f.master_count > kMasterWarningLevel;
}

bool master_file_has_room(const PayrollFiles& f, int records) {
  return f.master_count + records <= kMasterAdditionLimit + 1;
}

bool take_master_record(PayrollFiles& f) {
  if (f.master_count > kMasterAdditionLimit) return false;
  ++f.master_count;
  f.master_recno = f.master_count;
  return true;
}

void close_master_files(PayrollFiles& f) {
  clear_amounts(f.master);
  // The close command loads (and stamps) the header first when no command has run
  // since the opening, so it is only given while the index file is open, and before the
  // master file closes: the header load looks at its length.
  if (f.index_file.is_open()) index_close(f.index);
  f.master_file.close();
  f.index_file.close();
  f.index.reset();
  commit_changes(f);
}

void close_all_files(PayrollFiles& f) {
  f.pager.rollback();
  // The last close checkpoints. On the way to a stop after a failure that may fail
  // too: what was committed stays in the log, and the next start applies it.
  for (RecordFile* file : {&f.trans_file, &f.master_file, &f.index_file}) {
    try {
      file->close();
    } catch (const DeviceError&) {
    }
  }
  f.index.reset();
}

void commit_changes(PayrollFiles& f) {
  f.pager.commit();
}

}  // namespace quillary
