// The names of the program's files: the data files, the lock and the log in the data
// drive's directory, the drive file in the working directory. (The printer file's is
// the platform's: kPrinterFileName.)
#pragma once

#include <string>
#include <vector>

namespace quillary {

inline constexpr char kDriveFileName[] = "QUILLR.DRV";
inline constexpr char kEmployerFileName[] = "QUILLNAM.DTA";
inline constexpr char kIndexFileName[] = "QUILLRX.IDX";
inline constexpr char kMasterFileName[] = "QUILLR.DAT";
inline constexpr char kTransFileName[] = "QUILLRTN.TRN";
inline constexpr char kLockFileName[] = "QUILLR.LCK";
// The pager's write-ahead log, and the rollback journal of the earlier version.
inline constexpr char kLogFileName[] = "QUILLR.WAL";
inline constexpr char kJournalFileName[] = "QUILLR.JNL";
// The pay history and audit trail (data/history.h); a closed year's is kept beside it as
// QUILLR.LOG.YYYY.
inline constexpr char kHistoryFileName[] = "QUILLR.LOG";

// The files a commit of the pager may change, and so the only ones a log or a journal
// may name: the three record files, the employer data (which a restore puts back in the
// same commit as the others) and the history, which every commit appends to.
inline std::vector<std::string> committed_file_names() {
  return {kIndexFileName, kMasterFileName, kTransFileName, kEmployerFileName, kHistoryFileName};
}

}  // namespace quillary
