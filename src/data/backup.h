// Backups of the data files, kept beside them on the data drive in BACKUP/: one folder
// per backup, named <yyyymmdd-hhmmss>-<kind> (kind "post" before posting, "reset" before
// the year-to-date reset, "restore" for the files a restore replaces), with "-2", "-3",
// ... added when the name is taken.
//
// A folder is written under a temporary name (".tmp-" and its name), every file made
// durable, then renamed into place and the rename made durable, so a half-written backup
// is never listed. A folder goes the other way: renamed to a temporary name (and that
// made durable) before its first file is removed, so a half-removed backup is never
// listed either; whatever a stopped removal or backup left under a temporary name is
// removed by the next backup. Removing never follows a symbolic link: a link is removed
// as a link, its target left alone.
//
// Each folder holds a manifest, BACKUP.INF, with a sequence number one above the
// highest found when it was taken:
//
//   quillary backup 1
//   sequence 17
//   kind post
//   taken 2026-12-22 10:30:05
//   history 41 <SHA-256 of that entry, 64 hexadecimal digits>
//
// The "history" line says where the history QUILLR.LOG stood when the backup was taken
// (its last entry; data/history.h): a backup holds no history, which is only ever
// appended to, never put back. It is missing in a backup of a file set without one.
//
// A reader takes the first line of each key it knows and passes over the others.
//
// The backups rank by it, not by the stamps in their names (a clock that was once
// ahead would otherwise make every new backup look old); folders without a manifest
// (taken before there was one) rank below every numbered one, oldest stamp first. The
// newest twelve and the newest "reset" one are kept, and never the backup a run has
// just taken; older ones are removed.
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
inline constexpr char kManifestName[] = "BACKUP.INF";
// The lock a restore holds in BACKUP/ while it runs, so that a second one can tell that
// it is a restore, not the program, that holds the drive.
inline constexpr char kRestoreLockName[] = ".restore.lck";

// The data directory and the base names of the files a backup holds.
struct DataDirectory {
  std::string path = ".";
  std::string master_file = kMasterFileName;
  std::string index_file = kIndexFileName;
  std::string trans_file = kTransFileName;
  std::string employer_file = kEmployerFileName;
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
  long sequence = 0;              // from its manifest; 0 without one
  // "post", "reset" or "restore", and "yyyy-mm-dd hh:mm:ss": from the manifest, or from
  // the name where the manifest does not say (a folder from before there was one).
  std::string kind;
  std::string taken;
};

// What a backup holds, counted from its files for the listing. The employees are the
// name entries of its index (a deleted employee's records stay in the master file; its
// entries go), the open transactions the records of its transaction file not marked
// posted. Where a file keeps a count from being made, its text says why instead
// ("damaged index", "master file missing", "unreadable transaction file", ...).
struct BackupCounts {
  long employees = 0;
  std::string employees_unknown;
  long open_transactions = 0;
  std::string transactions_unknown;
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
// The backups, oldest first (by rank: see above). A name in BACKUP/ that is not a folder
// of its own (a symbolic link among them) is not a backup.
int list_backups(FileSystem& fs, const DataDirectory& dir, std::vector<Backup>* backups);
// Counts what backup holds, reading each of its files whole up to its largest legal
// size; a damaged file is named in the counts, never a failure.
BackupCounts count_backup(FileSystem& fs, const DataDirectory& dir, const Backup& backup);
// What a backup of this kind was taken for: "before posting", "before the year-to-date
// reset", "kept at a restore".
std::string backup_kind_text(const std::string& kind);
// The two lines of the listing for a backup: its name, what it was taken for, when, and
// its counts; then its files with their sizes.
//   20260331-120000-post  before posting, 2026-03-31 12:00:00, 2 employees, 1 open transaction
//     files: QUILLR.DAT 840 bytes, QUILLRX.IDX 768 bytes, QUILLNAM.DTA 120 bytes
std::string backup_listing(FileSystem& fs, const DataDirectory& dir, const Backup& backup);
// Removes every backup but the newest kBackupsKept, the newest "reset" one and the one
// named keep (the backup the caller has just taken).
int prune_backups(FileSystem& fs, const DataDirectory& dir, const std::string& keep = "");

// Before posting ("post") or the reset ("reset") changes anything: a backup of the
// files as last committed, then the pruning. A backup that cannot be written is a
// DeviceError (a full disk gives the disk-full stop).
void back_up_data_files(PayrollFiles& f, const std::string& kind);

// The restore tool: takes the restore lock and the data drive's lock, rolls back an
// interrupted change, checks the backup (the master file, the index and the employer
// data there, the transaction file optional; each a regular file within its largest
// size; the record files sound by the index checker and the employer data the eleven
// items of its line), keeps the current files as a "restore" backup, puts all four files
// back in one commit of the pager, with the history's "restore" entry naming the backup
// and where the history stood when it was taken, then prunes. Messages go to out. Returns 0
// restored, 1 refused (no such backup, or one that fails its checks: nothing changed), 2 not
// possible now (the program or another restore holds the drive) or a file failure.
int restore_backup(FileSystem& fs, const Clock& clock, const DataDirectory& dir,
                   const std::string& name, std::ostream& out);

}  // namespace quillary
