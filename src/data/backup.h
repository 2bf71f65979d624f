// Backups of the data files, kept beside them on the data drive in BACKUP/: one folder
// per backup, named <yyyymmdd-hhmmss>-<kind> (kind "post" before posting, "reset" before
// the year-to-date reset, "restore" for the files a restore replaces), with "-2", "-3",
// ... added when the name is taken. A folder is written under a temporary name
// (".tmp-" and its name), every file made durable, then renamed into place and the
// rename made durable, so a half-written backup is never listed. The newest twelve
// and the newest "reset" one are kept; older ones are deleted.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "data/payroll_files.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace quillary {

inline constexpr char kBackupFolder[] = "BACKUP";
inline constexpr int kBackupsKept = 12;

// The data directory and the base names of the files a backup holds.
struct DataDirectory {
  std::string path = ".";
  std::string master_file = "QUILLR.DAT";
  std::string index_file = "QUILLRX.IDX";
  std::string trans_file = "QUILLRTN.TRN";
  std::string employer_file = "QUILLNAM.DTA";
};
// The data drive of a run.
DataDirectory data_directory(const PayrollFiles& f);

struct BackupFile {
  std::string name;
  long long bytes = 0;
};
struct Backup {
  std::string name;
  std::vector<BackupFile> files;  // master, index, transactions, employer data: those there
};

// path/name ("name" alone for ".").
std::string path_in(const std::string& path, const std::string& name);
// "yyyymmdd-hhmmss" of the clock's date and time.
std::string backup_stamp(const Clock& clock);
// Whether name is a backup's name (stamp, kind, optional counter).
bool is_backup_name(const std::string& name);

// Copies the data files that exist into a new backup of this kind; 0 and its name, or
// the errno value of the failure (then nothing new is listed and the data files are
// untouched).
int make_backup(FileSystem& fs, const Clock& clock, const DataDirectory& dir,
                const std::string& kind, std::string* name);
// The backups, oldest first.
int list_backups(FileSystem& fs, const DataDirectory& dir, std::vector<Backup>* backups);
// Deletes every backup but the newest kBackupsKept and the newest "reset" one.
int prune_backups(FileSystem& fs, const DataDirectory& dir);

// Before posting ("post") or the reset ("reset") changes anything: a backup of the
// files as last committed, then the pruning. A backup that cannot be written is a
// DeviceError (a full disk gives the disk-full stop).
void back_up_data_files(PayrollFiles& f, const std::string& kind);

// The restore tool: takes the data drive's lock, rolls back an interrupted change,
// checks the backup with the index checker, keeps the current files as a "restore"
// backup, puts the index, master and transaction files back in one commit of the pager
// and the employer data by its atomic replace, then prunes. Messages go to out.
// Returns 0 restored, 1 refused (no such backup, or a damaged one), 2 not possible now
// (the program holds the drive) or a file failure.
int restore_backup(FileSystem& fs, const Clock& clock, const DataDirectory& dir,
                   const std::string& name, std::ostream& out);

}  // namespace quillary
