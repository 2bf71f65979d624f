// The command interface of the keyed index: find, first, last, next, previous, the
// unknown command, insert and delete results, the single cursor, the node kept in
// memory, the record numbers ahead of the cursor, and failures of the file layer.
#include "data/keyed_index.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "data/index_checker.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "testing/fault_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"

namespace quillary {
namespace {

class KeyedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { file_.open("QUILLRX.IDX"); }

  void run(const std::string& command) {
    index_.index_command = command;
    index_.index_request();
  }
  void insert(const std::string& k, int recno) {
    index_.entry_key = k;
    index_.entry_recno = static_cast<int16_t>(recno);
    run("I");
  }
  void find(const std::string& k) {
    index_.search_key = k;
    run("G");
  }
  // The six keys of one employee and the next one's name record, scrambled.
  void insert_sample() {
    const char* keys[] = {"0013", "002!", "0011", "001!", "0014", "0012"};
    const int recnos[] = {5, 7, 3, 2, 6, 4};
    for (int i = 0; i < 6; ++i) insert(keys[i], recnos[i]);
  }
  IndexCheck check() {
    RecordFileReader reader(file_);
    return check_index(reader);
  }

  MemoryFileSystem mem_;
  FaultFileSystem fs_{mem_};
  RecordFile file_{fs_, 256};
  FixedClock clock_;
  KeyedIndex index_{file_, clock_};
};

TEST_F(KeyedIndexTest, FirstAndNextWalkInKeyOrder) {
  insert_sample();
  run("F");
  ASSERT_EQ(index_.index_found, 1);
  std::vector<std::string> walked{index_.found_key};
  std::vector<int> recnos{index_.entry_recno};
  for (int i = 0; i < 5; ++i) {
    run("N");
    ASSERT_EQ(index_.index_found, 1);
    walked.push_back(index_.found_key);
    recnos.push_back(index_.entry_recno);
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"001!", "0011", "0012", "0013", "0014", "002!"}));
  EXPECT_EQ(recnos, (std::vector<int>{2, 3, 4, 5, 6, 7}));
  // Past the last key: 0, and the entry reached last stays in the outputs.
  run("N");
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_EQ(index_.found_key, "002!");
  EXPECT_EQ(index_.entry_recno, 7);
}

TEST_F(KeyedIndexTest, LastAndPreviousWalkBackwards) {
  insert_sample();
  run("L");
  ASSERT_EQ(index_.index_found, 1);
  EXPECT_EQ(index_.found_key, "002!");
  for (const char* k : {"0014", "0013", "0012", "0011", "001!"}) {
    run("P");
    EXPECT_EQ(index_.found_key, k);
  }
  // Before the first key: 0 and an empty found_key.
  run("P");
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_EQ(index_.found_key, "");
}

TEST_F(KeyedIndexTest, FindSetsTheCursorForNext) {
  insert_sample();
  find("0015");
  EXPECT_EQ(index_.index_found, 0);
  find("0014");
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(index_.entry_recno, 6);
  EXPECT_EQ(index_.found_key, "0014");
  run("N");
  EXPECT_EQ(index_.found_key, "002!");
  // A find that misses rests on the slot the key would take (0012's): next and
  // previous step from that slot.
  find("0011A");
  EXPECT_EQ(index_.index_found, 0);
  run("N");
  EXPECT_EQ(index_.found_key, "0013");
  find("0011A");
  run("P");
  EXPECT_EQ(index_.found_key, "0011");
}

TEST_F(KeyedIndexTest, EmptyIndex) {
  run("F");
  EXPECT_EQ(index_.index_found, 0);
  run("L");
  EXPECT_EQ(index_.index_found, 0);
  find("001!");
  EXPECT_EQ(index_.index_found, 0);
  run("N");
  EXPECT_EQ(index_.index_found, 0);
  run("P");
  EXPECT_EQ(index_.index_found, 0);
  // Deleting the only key leaves an empty root leaf.
  insert("001!", 2);
  index_.entry_key = "001!";
  run("D");
  EXPECT_EQ(index_.index_found, 1);
  run("F");
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_TRUE(check().ok());
}

TEST_F(KeyedIndexTest, UnknownCommandSetsStatusTwoAndChangesNothing) {
  insert_sample();
  find("0012");
  const std::vector<uint8_t> before = mem_.contents("QUILLRX.IDX");
  for (const char* c : {"X", "", "g", "GG"}) {
    index_.index_found = 1;
    index_.found_key = "0012";
    run(c);
    EXPECT_EQ(index_.index_status, 2) << c;
    EXPECT_EQ(index_.index_found, 1) << c;
  }
  EXPECT_EQ(mem_.contents("QUILLRX.IDX"), before);
  // The cursor survived: next continues from 0012.
  run("N");
  EXPECT_EQ(index_.index_status, 0);
  EXPECT_EQ(index_.found_key, "0013");
}

TEST_F(KeyedIndexTest, InsertAndDeleteReportPresence) {
  insert("001!", 2);
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_EQ(index_.search_key, "001!");
  const std::vector<uint8_t> before = mem_.contents("QUILLRX.IDX");
  insert("001!", 99);  // present: nothing changes
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(mem_.contents("QUILLRX.IDX"), before);
  find("001!");
  EXPECT_EQ(index_.entry_recno, 2);
  index_.entry_key = "0011";
  run("D");
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_EQ(index_.search_key, "0011");
  index_.entry_key = "001!";
  run("D");
  EXPECT_EQ(index_.index_found, 1);
  find("001!");
  EXPECT_EQ(index_.index_found, 0);
}

TEST_F(KeyedIndexTest, CursorIsUndefinedAfterAChange) {
  insert_sample();
  find("0012");
  insert("0015", 9);
  run("N");  // no cursor until the next find, first or last
  EXPECT_EQ(index_.index_found, 0);
  run("F");
  run("N");
  EXPECT_EQ(index_.found_key, "0011");
}

TEST_F(KeyedIndexTest, CloseEndsUseOfTheFileAndReloadsTheHeaderLater) {
  insert_sample();
  EXPECT_TRUE(index_.header_loaded());
  run("C");
  EXPECT_FALSE(index_.header_loaded());
  EXPECT_FALSE(file_.is_open());
  file_.open("QUILLRX.IDX");
  find("0013");
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(index_.entry_recno, 5);
}

// Built with the cache checks, an answer that a cache gives and the plain way does not
// stops the program. A bare file has no stamps, so a change made to it behind the
// index's back goes unseen by the leaf's copy: the next step from the copy is such an
// answer.
TEST_F(KeyedIndexTest, WithTheCacheChecksAStaleCopyStopsTheProgram) {
#ifndef QUILLARY_CHECK_CACHES
  GTEST_SKIP() << "built without the cache checks";
#endif
  insert_sample();
  find("0012");
  // The record number of key 4, 0013, in the root leaf (record 2), changed on the file.
  NodeImage leaf;
  file_.read(2, leaf.bytes.data());
  ASSERT_EQ(leaf.key(4), "0013");
  const size_t pointer = 256 + static_cast<size_t>(leaf.offset(5) - 1 - index_part::kPointer);
  mem_.contents("QUILLRX.IDX")[pointer] = 99;
  EXPECT_DEATH(run("N"), "checked cache of QUILLRX.IDX: the leaf's copy differs from the record");
}

// Keys 0000..1999: a few dozen leaves under a two-level tree.
class KeyedIndexReadsTest : public KeyedIndexTest {
 protected:
  void SetUp() override {
    KeyedIndexTest::SetUp();
    for (int i = 0; i < 2000; ++i) {
      char k[8];
      std::snprintf(k, sizeof k, "%04d", (i * 7919) % 2000);
      insert(k, 2 + i);
    }
    RecordFileReader reader(file_);
    shape_ = check_index(reader);
    ASSERT_TRUE(shape_.ok());
    ASSERT_EQ(shape_.depth, 3);
  }
  // Built with the cache checks, the engine reads every node it takes from memory again
  // to compare: the counts of reads are those of the engine without them.
  static constexpr bool kReadsCounted =
#ifdef QUILLARY_CHECK_CACHES
      false;
#else
      true;
#endif
  IndexCheck shape_;
};

TEST_F(KeyedIndexReadsTest, FindReadsOneRecordPerLevel) {
  if (!kReadsCounted) GTEST_SKIP() << "the cache checks read the nodes again";
  for (const char* k : {"0000", "1234", "1999", "5000"}) {
    const long before = mem_.reads();
    find(k);
    EXPECT_EQ(mem_.reads() - before, shape_.depth) << k;
  }
}

// A find whose key lies within the leaf the last find ended in takes that leaf as it is
// in memory; any change to a node sends the next find down from the root again.
TEST_F(KeyedIndexReadsTest, AFindInTheLastFoundLeafReadsNothingUntilANodeChanges) {
  if (!kReadsCounted) GTEST_SKIP() << "the cache checks read the nodes again";
  find("0000");
  long before = mem_.reads();
  find("0002");
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(index_.found_key, "0002");
  EXPECT_EQ(mem_.reads() - before, 0);
  find("0001A");  // a miss rests on the slot it would take, 0002's
  EXPECT_EQ(index_.index_found, 0);
  run("N");
  EXPECT_EQ(index_.found_key, "0003");

  insert("0001A", 9000);
  find("0000");
  before = mem_.reads();
  find("0001A");
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(index_.entry_recno, 9000);
  index_.entry_key = "0001A";
  run("D");
  find("0001A");
  EXPECT_EQ(index_.index_found, 0);
  // The delete's own search and the find after the change go down from the root.
  EXPECT_EQ(mem_.reads() - before, 2 * shape_.depth);

  run("L");
  before = mem_.reads();
  find("0003");
  EXPECT_EQ(index_.found_key, "0003");
  EXPECT_EQ(mem_.reads() - before, shape_.depth);
}

// The finger follows the cursor along the leaf chain: a find within the leaf a walk
// reached reads nothing, and one from the end of a leaf for a key of the next leaf (a
// name entry's quarter entries, say) reads just that leaf. A key beyond it still ends
// up found, through the descent.
TEST_F(KeyedIndexReadsTest, AFindFollowsTheCursorAlongTheLeafChain) {
  if (!kReadsCounted) GTEST_SKIP() << "the cache checks read the nodes again";
  auto key = [](int n) {
    char k[12];
    std::snprintf(k, sizeof k, "%04d", n);
    return std::string(k);
  };
  run("F");
  long before = mem_.reads();
  std::string last_of_first;
  while (mem_.reads() == before) {
    last_of_first = index_.found_key;
    run("N");
    ASSERT_EQ(index_.index_found, 1);
  }
  const int first_of_second = std::stoi(index_.found_key);
  ASSERT_EQ(std::stoi(last_of_first) + 1, first_of_second);

  before = mem_.reads();
  find(key(first_of_second + 1));
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(mem_.reads() - before, 0);

  find(last_of_first);
  before = mem_.reads();
  find(key(first_of_second));
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(index_.found_key, key(first_of_second));
  EXPECT_EQ(mem_.reads() - before, 1);
  find(key(first_of_second + 1));
  EXPECT_EQ(mem_.reads() - before, 1);
  run("N");
  EXPECT_EQ(index_.found_key, key(first_of_second + 2));

  find(last_of_first);
  before = mem_.reads();
  find("1500");
  EXPECT_EQ(index_.index_found, 1);
  EXPECT_EQ(index_.found_key, "1500");
  EXPECT_EQ(mem_.reads() - before, 1 + shape_.depth);
}

TEST_F(KeyedIndexReadsTest, WalksReadEachLeafOnce) {
  if (!kReadsCounted) GTEST_SKIP() << "the cache checks read the nodes again";
  long before = mem_.reads();
  run("F");
  EXPECT_EQ(mem_.reads() - before, shape_.depth);
  before = mem_.reads();
  long steps = 0;
  for (run("N"); index_.index_found; run("N")) ++steps;
  EXPECT_EQ(steps, 1999);
  EXPECT_EQ(mem_.reads() - before, shape_.leaves - 1);

  before = mem_.reads();
  run("L");
  for (run("P"); index_.index_found; run("P")) {
  }
  EXPECT_EQ(mem_.reads() - before, shape_.depth + shape_.leaves - 1);
}

// recno_ahead answers from the leaf the cursor is in: the entries after the cursor up to
// the leaf's end, 0 past it, and nothing is read for it.
TEST_F(KeyedIndexReadsTest, RecnoAheadGivesTheEntriesAheadInTheCursorLeaf) {
  if (!kReadsCounted) GTEST_SKIP() << "the cache checks read the nodes again";
  struct Entry {
    int recno;
    int leaf;  // counts the leaves the walk entered
  };
  std::vector<Entry> walk;
  int leaf = 0;
  for (run("F"); index_.index_found;) {
    walk.push_back({index_.entry_recno, leaf});
    const long before = mem_.reads();
    run("N");
    if (mem_.reads() != before) ++leaf;
  }
  ASSERT_EQ(walk.size(), 2000u);
  ASSERT_EQ(leaf + 1, shape_.leaves);

  auto expected = [&](size_t at, int k) {
    const size_t i = at + static_cast<size_t>(k);
    return i < walk.size() && walk[i].leaf == walk[at].leaf ? walk[i].recno : 0;
  };
  size_t at = 0;
  for (run("F"); index_.index_found; run("N"), ++at) {
    const long before = mem_.reads();
    for (int k : {0, 1, 2, 7, 40, 300}) {
      EXPECT_EQ(index_.recno_ahead(k), expected(at, k)) << "entry " << at << " k " << k;
    }
    EXPECT_EQ(index_.recno_ahead(-1),
              at > 0 && walk[at - 1].leaf == walk[at].leaf ? walk[at - 1].recno : 0);
    EXPECT_EQ(index_.recno_ahead(INT_MAX), 0);
    EXPECT_EQ(index_.recno_ahead(INT_MIN), 0);
    ASSERT_EQ(mem_.reads(), before);
  }

  // After a find the cursor rests on the key's slot, or on the slot a missing key would
  // take, that of the next key (the keys are the walk's positions).
  size_t mid = 100;
  while (walk[mid - 1].leaf != walk[mid].leaf || walk[mid + 1].leaf != walk[mid].leaf) ++mid;
  auto key = [](size_t n) {
    char k[12];
    std::snprintf(k, sizeof k, "%04d", static_cast<int>(n));
    return std::string(k);
  };
  find(key(mid));
  EXPECT_EQ(index_.recno_ahead(0), walk[mid].recno);
  find(key(mid - 1) + "A");
  ASSERT_EQ(index_.index_found, 0);
  EXPECT_EQ(index_.recno_ahead(0), walk[mid].recno);
  EXPECT_EQ(index_.recno_ahead(1), walk[mid + 1].recno);

  // Without a cursor nothing is known.
  insert("0100A", 9000);
  EXPECT_EQ(index_.recno_ahead(0), 0);
  EXPECT_EQ(index_.recno_ahead(1), 0);
}

TEST_F(KeyedIndexReadsTest, FileLayerFailuresSurfaceWithTheirCode) {
  struct Case {
    FaultFileSystem::Op op;
    int err;
    int code;
  };
  const Case cases[] = {
      {FaultFileSystem::Op::kWrite, ENOSPC, error_code::kDiskFull},
      {FaultFileSystem::Op::kRead, EIO, error_code::kDeviceIo},
      {FaultFileSystem::Op::kWrite, ENXIO, error_code::kDriveNotReady},
  };
  int next_key = 5000;
  for (const Case& c : cases) {
    fs_.arm(c.op, 1, c.err);
    try {
      insert(std::to_string(next_key++), 2);
      ADD_FAILURE() << "no error for errno " << c.err;
    } catch (const DeviceError& e) {
      EXPECT_EQ(e.code, c.code);
    }
    fs_.disarm();
  }
}

// An index of one leaf, the root, record 2 (000! 001! 002! 003! of records 2 to 5),
// over a pager of a memory file system, its changes not yet committed.
struct OneLeafOverThePager {
  OneLeafOverThePager() {
    pager.set_durability(Pager::Durability::kNone);
    file.open("QUILLRX.IDX");
    for (int i = 0; i < 4; ++i) index_insert(index, "00" + std::to_string(i) + "!", i + 2);
  }
  MemoryFileSystem mem;
  Pager pager{mem};
  RecordFile file{pager, 256};
  FixedClock clock;
  KeyedIndex index{file, clock};
};

// Over the pager, a node whose layout passed the check is not checked again while its
// cached bytes stay the same; whatever changes them makes the next read check it again.
TEST(KeyedIndexOverThePager, ANodeWhoseCachedBytesChangedIsCheckedAgain) {
  enum class Change { kWritten, kRolledBack, kChangedOnDisk };
  const struct {
    const char* how;
    Change change;
  } cases[] = {
      {"written through the pager", Change::kWritten},
      {"rolled back to damaged bytes", Change::kRolledBack},
      {"changed on the disk between two openings", Change::kChangedOnDisk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    OneLeafOverThePager rig;
    auto& [mem, pager, file, clock, index] = rig;
    pager.commit();
    // The root is the only node, record 2; a key below its first one is looked for from
    // the root down, never in the leaf kept from the last find.
    std::vector<uint8_t> good(256);
    file.read(2, good.data());
    std::vector<uint8_t> bad = good;
    // Key 2, "001!", becomes "009!": out of order, which only the check sees (a search
    // for a smaller key goes by without a fault).
    bad[good[2] - 1 + 2] = '9';
    ASSERT_TRUE(index_find(index, "001!"));
    EXPECT_FALSE(index_find(index, "000 "));

    switch (c.change) {
      case Change::kWritten:
        file.write(2, bad.data());
        break;
      case Change::kRolledBack:
        file.write(2, bad.data());
        pager.commit();
        file.write(2, good.data());
        EXPECT_FALSE(index_find(index, "000 "));
        pager.rollback();
        break;
      case Change::kChangedOnDisk:
        file.close();
        // The node takes the first 255 bytes of its record on the disk.
        std::copy_n(bad.begin(), kNodeWritten, mem.contents("QUILLRX.IDX").begin() + 256);
        file.open("QUILLRX.IDX");
        break;
    }
    EXPECT_THROW(index_find(index, "000 "), DeviceError);
  }
}

// The steps and the finds in the cursor's leaf go on from the leaf as the pager has it
// now: a leaf changed through the pager since the cursor reached it gives its new
// entries, or, damaged, the damaged-index error; recno_ahead knows nothing of it until
// a command has looked at it again.
TEST(KeyedIndexOverThePager, ACursorLeafChangedSinceItWasReachedIsLookedAtAgain) {
  const struct {
    const char* how;
    const char* cursor_key;  // found first, to put the cursor and the finger in the leaf
    const char* command;     // N, P or G of "002A"
  } cases[] = {
      {"next", "001!", "N"},
      {"previous", "003!", "P"},
      {"find within the leaf", "001!", "G"},
  };
  for (const auto& c : cases) {
    for (const bool damage : {false, true}) {
      SCOPED_TRACE(std::string(c.how) + (damage ? ", damaged" : ", sound"));
      OneLeafOverThePager rig;
      auto& [mem, pager, file, clock, index] = rig;
      ASSERT_TRUE(index_find(index, c.cursor_key));
      const int16_t cursor_recno = index.entry_recno;
      ASSERT_NE(index.recno_ahead(0), 0);

      // Key 3 becomes 002A with record 99; or, damaged, key 2 goes after key 3.
      NodeImage node;
      file.read(2, node.bytes.data());
      NodeContents contents = node.decode();
      if (damage) {
        contents.entries[1].key = "009!";
      } else {
        contents.entries[2] = {"002A", 99};
      }
      ASSERT_TRUE(encode_node(contents, Filler::kKeep, &node));
      file.write(2, node.bytes.data(), kNodeWritten);
      EXPECT_EQ(index.recno_ahead(0), 0);

      index.search_key = "002A";
      index.index_command = c.command;
      if (damage) {
        EXPECT_THROW(index.index_request(), DeviceError);
        continue;
      }
      index.index_request();
      EXPECT_EQ(index.found_key, "002A");
      EXPECT_EQ(index.entry_recno, 99);
      EXPECT_EQ(index.recno_ahead(0), 99);
      // The leaf as it is now is the one kept: a find of the cursor's key again stays
      // there and finds it.
      ASSERT_TRUE(index_find(index, c.cursor_key));
      EXPECT_EQ(index.entry_recno, cursor_recno);
    }
  }
}

}  // namespace
}  // namespace quillary
