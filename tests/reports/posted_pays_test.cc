// The pays of one posting entry of the pay history, and the master records as they were
// right after it, from histories put together entry by entry: changed up to the
// posting (the last bytes after), changed only later (the first bytes before), through
// a closed year's file, and the entries that make no statements.
#include "reports/posted_pays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/history.h"
#include "data/master_file.h"
#include "platform/errors.h"
#include "testing/payroll_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::write_file_bytes;

// A record of n bytes: its key, then blanks.
std::string record(size_t n, const std::string& key) {
  std::string r(n, ' ');
  r.replace(0, key.size(), key);
  return r;
}

// A transaction record marked open (" ") or posted ("X"), its regular pay 12.5 (the
// double's bytes 00 00 00 00 00 00 29 40).
std::string transaction_record(const std::string& key, char mark) {
  std::string r(kTransRecordLength, '\0');
  r.replace(0, 4, key);
  r.replace(4, 8, std::string("\0\0\0\0\0\0\x29\x40", 8));
  r[84] = mark;
  r.replace(85, 6, "WEEK 1");
  return r;
}

// One change as an entry holds it: file, 0, the lengths before and after, 0, the record
// number, the bytes.
std::string change(HistoryFile file, int recno, const std::string& before,
                   const std::string& after) {
  std::string c = {static_cast<char>(file),
                   0,
                   static_cast<char>(before.size()),
                   static_cast<char>(before.size() >> 8),
                   static_cast<char>(after.size()),
                   static_cast<char>(after.size() >> 8),
                   0,
                   0,
                   static_cast<char>(recno),
                   static_cast<char>(recno >> 8),
                   0,
                   0};
  return c + before + after;
}

struct Entry {
  HistoryKind kind;
  std::string text;
  std::vector<std::string> changes;
};

// The entries chained one after another from sequence first, as a history file's bytes.
std::string history(const std::vector<Entry>& entries, uint64_t first = 1,
                    HistoryHash previous = {}) {
  std::string file;
  uint64_t sequence = first;
  for (const Entry& e : entries) {
    HistoryOperation op;
    op.kind = e.kind;
    op.text = e.text;
    std::string changes;
    for (const std::string& c : e.changes) changes += c;
    const uint16_t flags = sequence == 1 ? kStartsHistory : 0;
    const std::string bytes =
        encode_history_entry(sequence++, flags, previous, "06-30-2026", "17:00:00", op, changes,
                             static_cast<int>(e.changes.size()));
    std::copy(bytes.end() - history::kHashSize, bytes.end(), previous.begin());
    file += bytes;
  }
  return file;
}

const std::string kName1 = record(kMasterRecordLength, "001!OLD NAME");
const std::string kName2 = record(kMasterRecordLength, "001!NEW NAME");
const std::string kQuarterA = record(kMasterRecordLength, "0011A");
const std::string kQuarterB = record(kMasterRecordLength, "0011B");
const std::string kQuarterC = record(kMasterRecordLength, "0011C");
const std::string kOther1 = record(kMasterRecordLength, "0021X");
const std::string kOther2 = record(kMasterRecordLength, "0021Y");

// 1 adds employee 001's name record (record 2) and quarter record 3; 2 posts transaction
// record 2 into record 3 and also shows a transaction that was already posted; 3
// changes the name record and record 9, which no entry up to the posting changed; 4
// posts again into record 3 and cuts record 9 off.
std::vector<Entry> two_postings() {
  const HistoryFile kMaster = HistoryFile::kMaster;
  const HistoryFile kTrans = HistoryFile::kTransactions;
  return {
      {HistoryKind::kEmployeeAdded,
       "",
       {change(kMaster, 2, "", kName1), change(kMaster, 3, "", kQuarterA)}},
      {HistoryKind::kPosting,
       "JUNE 30",
       {change(kMaster, 3, kQuarterA, kQuarterB),
        change(kTrans, 2, transaction_record("0011", ' '), transaction_record("0011", 'X')),
        change(kTrans, 3, transaction_record("0021", 'X'), transaction_record("0021", 'X'))}},
      {HistoryKind::kEmployeeChanged,
       "",
       {change(kMaster, 2, kName1, kName2), change(kMaster, 9, kOther1, kOther2)}},
      {HistoryKind::kPosting,
       "JULY 7",
       {change(kMaster, 3, kQuarterB, kQuarterC), change(kMaster, 9, kOther2, ""),
        change(kTrans, 4, transaction_record("0011", ' '), transaction_record("0011", 'X'))}},
  };
}

TEST(PostedPays, TheRecordsAsTheyWereRightAfterThePosting) {
  testing::TempDir dir;
  write_file_bytes("QUILLR.LOG", history(two_postings()));
  PosixFileSystem fs;
  const std::vector<std::string> files = history_files(fs, ".");
  ASSERT_EQ(files, std::vector<std::string>{"QUILLR.LOG"});

  const PostedPays first = read_posted_pays(fs, files, 2);
  EXPECT_EQ(first.sequence, 2u);
  EXPECT_EQ(first.date_of_report, "JUNE 30");
  EXPECT_EQ(first.posted_on, "06-30-2026");
  ASSERT_EQ(first.transactions.size(), 1u);  // the one posted before is no pay of this one
  EXPECT_EQ(first.transactions[0].recno, 2);
  EXPECT_EQ(first.transactions[0].record.trans_key, "0011");
  EXPECT_EQ(first.transactions[0].record.regular_pay, 12.5);
  EXPECT_EQ(first.transactions[0].record.reference, "WEEK 1");
  EXPECT_EQ(first.posted_to, (std::map<std::string, int>{{"0011", 3}}));
  // The name record and record 3 as entry 2 left them; record 9 as entry 3 found it.
  EXPECT_EQ(first.master_records,
            (std::map<int, std::string>{{2, kName1}, {3, kQuarterB}, {9, kOther1}}));

  const PostedPays second = read_posted_pays(fs, files, 4);
  EXPECT_EQ(second.date_of_report, "JULY 7");
  ASSERT_EQ(second.transactions.size(), 1u);
  EXPECT_EQ(second.transactions[0].recno, 4);
  // Record 9 cut off by the posting: not there after it.
  EXPECT_EQ(second.master_records,
            (std::map<int, std::string>{{2, kName2}, {3, kQuarterC}, {9, ""}}));
}

// A posting in a closed year's file: the later changes in the live file count too.
TEST(PostedPays, ThroughAClosedYear) {
  testing::TempDir dir;
  std::vector<Entry> entries = two_postings();
  const std::string closed = history({entries[0], entries[1]});
  HistoryHash last{};
  std::copy(closed.end() - history::kHashSize, closed.end(), last.begin());
  write_file_bytes("QUILLR.LOG.2026", closed);
  write_file_bytes("QUILLR.LOG", history({entries[2], entries[3]}, 3, last));
  PosixFileSystem fs;
  const std::vector<std::string> files = history_files(fs, ".");
  ASSERT_EQ(files, (std::vector<std::string>{"QUILLR.LOG.2026", "QUILLR.LOG"}));
  const PostedPays first = read_posted_pays(fs, files, 2);
  EXPECT_EQ(first.master_records,
            (std::map<int, std::string>{{2, kName1}, {3, kQuarterB}, {9, kOther1}}));
}

TEST(PostedPays, EntriesThatMakeNoStatements) {
  testing::TempDir dir;
  std::vector<Entry> entries = two_postings();
  entries.push_back({HistoryKind::kPosting, "EMPTY", {}});
  const std::string five = history(entries);
  // A posted record two bytes short of a transaction's written bytes.
  const std::string short_record = history(
      {{HistoryKind::kPosting,
        "",
        {change(HistoryFile::kTransactions, 2, std::string(89, ' '), std::string(89, 'X'))}}});
  struct Case {
    const std::string& file;
    uint64_t sequence;
    std::string message;
  };
  const Case cases[] = {
      {five, 1, "entry 1 of the pay history is not a posting (it is: employee added)"},
      {five, 5, "entry 5 of the pay history posted no transaction"},
      {five, 6, "the pay history has no entry 6"},
      {short_record, 1,
       "entry 1 of the pay history: transaction record 2 of 89 bytes, not a transaction"},
  };
  PosixFileSystem fs;
  for (const Case& c : cases) {
    write_file_bytes("QUILLR.LOG", c.file);
    try {
      read_posted_pays(fs, {"QUILLR.LOG"}, c.sequence);
      ADD_FAILURE() << "entry " << c.sequence << " read";
    } catch (const DeviceError& e) {
      EXPECT_EQ(e.where, c.message);
    }
  }
  EXPECT_THROW(read_posted_pays(fs, {}, 1), DeviceError);
  EXPECT_THROW(read_posted_pays(fs, {"NONE.LOG"}, 1), DeviceError);
}

}  // namespace
}  // namespace quillary
