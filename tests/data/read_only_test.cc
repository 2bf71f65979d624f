// The readers' way into the data files: a pager attached with the shared lock and the
// keyed index in its read-only mode never write a byte, however the files look.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/index_node.h"
#include "data/keyed_index.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/errors.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"

namespace quillary {
namespace {

const std::string kIdx = "QUILLRX.IDX";
const std::string kLck = "QUILLR.LCK";
const std::string kJnl = "QUILLR.JNL";

// An index file with the keys of two employees, written by the program's engine on
// another day than the reader's.
std::vector<uint8_t> two_employee_index(MemoryFileSystem& fs) {
  FixedClock writer_clock("01-05-2026", "08:00:00");
  {
    Pager pager(fs);
    EXPECT_EQ(pager.attach_drive(kLck, kJnl), 0);
    RecordFile file(pager, kIndexNodeSize);
    file.open(kIdx);
    KeyedIndex index(file, writer_clock);
    int recno = 2;
    for (const char* key : {"001!", "0011", "0012", "002!", "0021"}) {
      index_insert(index, key, recno++);
    }
    index_close(index);
    pager.commit();
  }
  return fs.contents(kIdx);
}

TEST(SharedPager, ReadersShareTheLockAndKeepTheWriterOut) {
  MemoryFileSystem fs;
  Pager reader1(fs);
  Pager reader2(fs);
  Pager writer(fs);
  ASSERT_EQ(reader1.attach_drive(kLck, kJnl, Pager::DriveAccess::kShared), 0);
  EXPECT_TRUE(reader1.read_only());
  EXPECT_EQ(reader2.attach_drive(kLck, kJnl, Pager::DriveAccess::kShared), 0);
  EXPECT_EQ(writer.attach_drive(kLck, kJnl), EWOULDBLOCK);
  reader1.detach_drive();
  EXPECT_FALSE(reader1.read_only());
  reader2.detach_drive();
  ASSERT_EQ(writer.attach_drive(kLck, kJnl), 0);
  EXPECT_EQ(reader1.attach_drive(kLck, kJnl, Pager::DriveAccess::kShared), EWOULDBLOCK);
}

TEST(SharedPager, NeverCreatesWritesOrRollsBack) {
  MemoryFileSystem fs;
  fs.contents("QUILLR.DAT") = std::vector<uint8_t>(84, 'A');
  Pager pager(fs);
  ASSERT_EQ(pager.attach_drive(kLck, kJnl, Pager::DriveAccess::kShared), 0);
  RecordFile missing(pager, 93);
  EXPECT_THROW(missing.open("QUILLRTN.TRN"), DeviceError);
  EXPECT_FALSE(fs.exists("QUILLRTN.TRN"));

  RecordFile master(pager, 84);
  master.open("QUILLR.DAT");
  const uint8_t record[84] = {};
  EXPECT_THROW(master.write(1, record), DeviceError);
  EXPECT_FALSE(pager.pending());
  pager.commit();
  EXPECT_EQ(pager.remove("QUILLR.DAT"), EROFS);
  EXPECT_THROW(pager.recover({"QUILLR.DAT"}), DeviceError);
  EXPECT_EQ(fs.contents("QUILLR.DAT"), std::vector<uint8_t>(84, 'A'));
  EXPECT_EQ(fs.writes(), 0);
}

TEST(SharedPager, TellsAHotJournalFromAFinishedOne) {
  MemoryFileSystem fs;
  fs.contents("QUILLR.DAT") = std::vector<uint8_t>(168, 'A');
  Pager pager(fs);
  ASSERT_EQ(pager.attach_drive(kLck, kJnl, Pager::DriveAccess::kShared), 0);
  const std::vector<std::string> names = {kIdx, "QUILLR.DAT", "QUILLRTN.TRN"};
  EXPECT_FALSE(pager.work_waits(names));  // none at all

  journal::Contents cut;
  cut.files.push_back({"QUILLR.DAT", 84});
  cut.images.push_back({0, 0, std::vector<uint8_t>(84, 'B')});
  fs.contents(kJnl) = journal::encode(cut);
  EXPECT_TRUE(pager.work_waits(names));

  // One that names a file the program does not have waits too: a recovery stops on it
  // as damage rather than guess.
  EXPECT_TRUE(pager.work_waits({kIdx}));
  // Invalidated, as every finished commit leaves it.
  std::fill(fs.contents(kJnl).begin(), fs.contents(kJnl).begin() + journal::kHeaderSize, 0);
  EXPECT_FALSE(pager.work_waits(names));

  // The log: a whole commit in it waits; a log just reset does not.
  UnsetBytes log;
  const auto header = wal::header(9);
  log.assign(header.begin(), header.end());
  const std::vector<uint8_t> record(84, 'C');
  wal::encode_commit(9, 1, {{"QUILLR.DAT", 168}}, {{0, 84, record.data(), 84}}, &log);
  fs.contents("QUILLR.WAL").assign(log.begin(), log.end());
  EXPECT_TRUE(pager.work_waits(names));
  fs.contents("QUILLR.WAL").assign(header.begin(), header.end());
  EXPECT_FALSE(pager.work_waits(names));
  EXPECT_EQ(fs.writes(), 0);
  EXPECT_EQ(fs.contents("QUILLR.DAT"), std::vector<uint8_t>(168, 'A'));
}

class ReadOnlyIndex : public ::testing::Test {
 protected:
  void open_reader() {
    ASSERT_EQ(pager_.attach_drive(kLck, kJnl, Pager::DriveAccess::kShared), 0);
    file_.open(kIdx);
    index_.set_read_only(true);
  }

  MemoryFileSystem fs_;
  FixedClock clock_{"12-22-2026", "10:30:00"};
  Pager pager_{fs_};
  RecordFile file_{pager_, kIndexNodeSize};
  KeyedIndex index_{file_, clock_};
};

TEST_F(ReadOnlyIndex, WalksAndFindsWithoutStampingTheHeader) {
  const std::vector<uint8_t> before = two_employee_index(fs_);
  open_reader();
  std::vector<std::string> keys;
  for (bool more = index_first(index_); more; more = index_next(index_)) {
    keys.push_back(index_.found_key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"001!", "0011", "0012", "002!", "0021"}));
  EXPECT_TRUE(index_find(index_, "0012"));
  EXPECT_EQ(index_.entry_recno, 4);
  EXPECT_FALSE(index_find(index_, "0013"));
  EXPECT_THROW(index_insert(index_, "0013", 9), DeviceError);
  EXPECT_THROW(index_remove(index_, "0011"), DeviceError);
  index_close(index_);
  pager_.commit();
  EXPECT_EQ(fs_.contents(kIdx), before);
}

TEST_F(ReadOnlyIndex, EmptyOrUnsignedFileStaysAsItIs) {
  // A new (empty) index file, and a header whose signature is gone: both read as an
  // empty index, and neither gets a new header or a root.
  std::vector<uint8_t> unsigned_header(kIndexRecordSize, 'Z');
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, unsigned_header}) {
    fs_.contents(kIdx) = bytes;
    open_reader();
    EXPECT_FALSE(index_find(index_, "001!"));
    EXPECT_FALSE(index_first(index_));
    index_close(index_);
    pager_.commit();
    EXPECT_EQ(fs_.contents(kIdx), bytes);
    EXPECT_EQ(fs_.writes(), 0);
    pager_.detach_drive();
  }
}

}  // namespace
}  // namespace quillary
