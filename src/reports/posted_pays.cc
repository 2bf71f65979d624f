#include "reports/posted_pays.h"

#include <algorithm>
#include <cstring>

#include "data/backup.h"
#include "data/file_names.h"
#include "data/history.h"
#include "data/master_file.h"
#include "reports/file_set_reader.h"

namespace quillary {

namespace {

// Where a transaction record holds its mark.
constexpr size_t kFlagAt = kMasterKeyWidth + kAmountCount * kAmountWidth;
// The master file's data records.
constexpr int kFirstDataRecord = 2;

std::string entry_name(uint64_t sequence) {
  return "entry " + std::to_string(sequence) + " of the pay history";
}

// A transaction the change posted: open before ("X" is posted or deleted), "X" after.
bool posts(const HistoryChange& c) {
  return c.file == HistoryFile::kTransactions && c.had_before && c.has_after &&
         c.before.size() > kFlagAt && c.after.size() > kFlagAt && c.before[kFlagAt] != 'X' &&
         c.after[kFlagAt] == 'X';
}

TransactionRecord posted_record(const HistoryEntry& e, const HistoryChange& c) {
  const std::string where =
      entry_name(e.sequence) + ": transaction record " + std::to_string(c.recno);
  if (c.after.size() < static_cast<size_t>(kTransWritten)) {
    refuse_reading(where + " of " + std::to_string(c.after.size()) + " bytes, not a transaction");
  }
  uint8_t record[kTransRecordLength] = {};
  std::memcpy(record, c.after.data(), std::min(c.after.size(), sizeof record));
  TransactionRecord t;
  decode_transaction(record, t);
  if (!amounts_finite(t)) refuse_reading(where + ": amounts that are not numbers");
  return t;
}

void take_posting(const HistoryEntry& e, PostedPays& pays) {
  if (e.kind != static_cast<int>(HistoryKind::kPosting)) {
    refuse_reading(entry_name(e.sequence) +
                   " is not a posting (it is: " + history_kind_text(e.kind) + ")");
  }
  pays.sequence = e.sequence;
  pays.date_of_report = e.text;
  pays.posted_on = e.local_date;
  for (const HistoryChange& c : e.changes) {
    if (posts(c)) pays.transactions.push_back({c.recno, posted_record(e, c)});
    if (c.file == HistoryFile::kMaster && c.after.size() >= kMasterKeyWidth) {
      pays.posted_to[c.after.substr(0, kMasterKeyWidth)] = c.recno;
    }
  }
  if (pays.transactions.empty()) refuse_reading(entry_name(e.sequence) + " posted no transaction");
}

// The master records of the history, as they were right after the posting: the bytes
// after of the last change up to it, else the bytes before of the first change after.
class MasterRecordsAt {
 public:
  void take(const HistoryEntry& e, bool after_posting) {
    for (const HistoryChange& c : e.changes) {
      // Record numbers outside the master file's data records are no record of it.
      if (c.file != HistoryFile::kMaster || c.recno < kFirstDataRecord ||
          c.recno > kMaxRecordNumber) {
        continue;
      }
      if (!after_posting) {
        up_to_[c.recno] = c.has_after ? c.after : std::string();
      } else if (up_to_.count(c.recno) == 0) {
        later_.emplace(c.recno, c.had_before ? c.before : std::string());
      }
    }
  }
  std::map<int, std::string> records() {
    std::map<int, std::string> all = std::move(up_to_);
    all.merge(later_);  // keeps the records' bytes up to the posting where both have one
    return all;
  }

 private:
  std::map<int, std::string> up_to_;
  std::map<int, std::string> later_;
};

}  // namespace

std::vector<std::string> history_files(FileSystem& fs, const std::string& dir) {
  std::vector<std::string> files = closed_history_files(fs, dir);
  const std::string live = path_in(dir, kHistoryFileName);
  if (fs.file_exists(live)) files.push_back(live);
  return files;
}

PostedPays read_posted_pays(FileSystem& fs, const std::vector<std::string>& files,
                            uint64_t sequence) {
  if (files.empty()) refuse_reading("no pay history");
  PostedPays pays;
  MasterRecordsAt master;
  bool found = false;
  for (const std::string& path : files) {
    HistoryReader reader(fs, path);
    if (const int err = reader.open(); err != 0) refuse_reading(path + ": " + file_error_text(err));
    HistoryEntry e;
    while (reader.next(&e)) {
      if (!found && e.sequence == sequence) {
        take_posting(e, pays);
        master.take(e, false);
        found = true;
      } else {
        master.take(e, found);
      }
    }
    if (reader.damage() != HistoryDamage::kNone) {
      refuse_reading(path + ": at byte " + std::to_string(reader.where()) + ": " + reader.what() +
                     " (quillary-check tells more)");
    }
  }
  if (!found) refuse_reading("the pay history has no entry " + std::to_string(sequence));
  pays.master_records = master.records();
  return pays;
}

}  // namespace quillary
