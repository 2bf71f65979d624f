// The payroll files of one run: their names, the pager under them, the three record
// files (the index, the transactions, the employee master), the keyed index over the
// index file and the single in-memory records that every function shares. Opening and
// closing follow the rule that no data file stays open across a return to the main menu.
#pragma once

#include <array>
#include <string>

#include "data/employer_file.h"
#include "data/file_names.h"
#include "data/history.h"
#include "data/keyed_index.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "data/transaction_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace quillary {

struct PayrollFiles {
  PayrollFiles(FileSystem& files, const Clock& clock_source) : fs(files), clock(clock_source) {}
  PayrollFiles(const PayrollFiles&) = delete;
  PayrollFiles& operator=(const PayrollFiles&) = delete;

  FileSystem& fs;
  const Clock& clock;

  // File names.
  std::string drive_file_name = kDriveFileName;
  std::string data_drive;
  std::string employer_file_name = kEmployerFileName;
  std::string index_file_name = kIndexFileName;
  std::string master_file_name = kMasterFileName;
  std::string trans_file_name = kTransFileName;

  // The three record files, all through the pager: what the operator does as one step
  // is one commit of it.
  Pager pager{fs};
  RecordFile index_file{pager, kIndexNodeSize};
  RecordFile trans_file{pager, kTransRecordLength};
  RecordFile master_file{pager, kMasterRecordLength};
  // Posting commits whenever this many bytes of records have changed.
  long posting_group_bytes = 2L << 20;
  // Posting and the year-to-date reset first copy the files into a backup folder
  // (off only where a measurement leaves the copy out).
  bool backup_before_changes = true;

  EmployerData employer;
  MasterRecord master;
  int master_recno = 0;
  int master_count = 1;
  TransactionRecord trans;
  int trans_recno = 0;
  int trans_count = 1;

  KeyedIndex index{index_file, clock, &master_file};
  // The history QUILLR.LOG, one entry in each commit of the pager (data/history.h).
  History history{pager, fs, clock};
};

// The lock file and the log of the data drive.
std::string lock_path(const PayrollFiles& f);
std::string log_path(const PayrollFiles& f);
// The names of the files a journal may name, in their directory: the three record files,
// the employer data (which a restore puts back in the same commit as the others) and
// the history.
std::vector<std::string> data_file_names(const PayrollFiles& f);

// Takes the data drive's lock (one program per data drive); 0 or EWOULDBLOCK when
// another program holds it. Any other failure is a DeviceError.
int lock_data_drive(PayrollFiles& f);
// Takes the lock when start-up has not (a drive that was not there then); a failure,
// another program included, is a DeviceError.
void attach_data_drive(PayrollFiles& f);

// Opens the index file and the master file, creating them when missing,
// and sets master_count. On a read-only pager (a reader's) the files must exist and the
// index is put into its read-only mode. Returns true when master_count is above the warning level
// (the caller warns the operator).
bool open_index_and_master(PayrollFiles& f);
// True when `records` more master records fit (master_count + records <= 32000).
bool master_file_has_room(const PayrollFiles& f, int records);
// False when the master file is full (master_count above the addition limit); otherwise
// raises master_count and sets master_recno to it.
bool take_master_record(PayrollFiles& f);

// clear_amounts, index command "C" (closes the index file), closes the master file;
// commits what is still pending (the header stamp of a run that changed nothing else).
void close_master_files(PayrollFiles& f);

// Drops every change not yet committed and closes every data file: the way back to the
// main menu from an abandoned function, and the way out after a failure.
void close_all_files(PayrollFiles& f);
// Commits the changes of the operation just finished (one step of the operator's).
void commit_changes(PayrollFiles& f);

}  // namespace quillary
