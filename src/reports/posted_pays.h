// The pays one posting entry of the pay history (data/history.h) posted, and the
// employee master file's records as they were right after it: what the earnings
// statements of an earlier posting are made of.
//
// The history is read whole, closed years first (QUILLR.LOG.YYYY, oldest first), then
// QUILLR.LOG, in the order the entries were written. A master record's bytes right after
// the posting are the bytes after of the last entry up to and including it that changed
// the record; for a record no such entry changed, the bytes before of the first later
// entry that did; for a record no entry changed at all, the bytes the master file holds
// now (the caller reads those).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/transaction_file.h"
#include "platform/file_system.h"

namespace quillary {

struct PostedTransaction {
  int recno = 0;             // its record in the transaction file
  TransactionRecord record;  // as the posting left it (marked "X")
};

struct PostedPays {
  uint64_t sequence = 0;
  std::string date_of_report;  // as typed for the posting run
  std::string posted_on;       // the local date the posting ran, MM-DD-YYYY
  // In record order: the transactions whose mark the posting changed to "X".
  std::vector<PostedTransaction> transactions;
  // The record numbers of the master records the posting changed, by their keys: its
  // employees' quarter records, which the index may no longer reach.
  std::map<std::string, int> posted_to;
  // By record number, the master records some entry of the history changed, as they
  // were right after the posting: empty for a record that was not in the file then.
  std::map<int, std::string> master_records;
};

// The history files of the data directory dir (a host path), oldest first: the closed
// years, then QUILLR.LOG when it is there.
std::vector<std::string> history_files(FileSystem& fs, const std::string& dir);

// Reads the posting entry with the given sequence number from the history files. Throws
// DeviceError with the reason when there is no history, no such entry, an entry of
// another kind, one that posted nothing, or a history file that is damaged anywhere (a
// later change it does not show could not be taken out of the master file's records).
PostedPays read_posted_pays(FileSystem& fs, const std::vector<std::string>& files,
                            uint64_t sequence);

}  // namespace quillary
