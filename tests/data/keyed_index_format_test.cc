// The index file byte for byte: the header and node records the engine writes, compared
// with images put together here from the layout tables (count, offset table, first
// pointer, entries, trailer, filler), never with the engine's own encoder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "data/keyed_index.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "testing/fixed_clock.h"

namespace quillary {
namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, int>>;

void put(Bytes& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void put(Bytes& b, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}

// 255 blanks and the never-written position 256, which reads as zero.
Bytes blank_record() {
  Bytes b(256, ' ');
  b[255] = 0;
  return b;
}

// A node laid out from the table over `base`: position 1 the count, positions 2 to n + 2
// the offsets, then p0, the entries, the trailer; the rest of `base` is left as it is.
Bytes node(int p0, const Entries& entries, int left, int parent, int right,
           Bytes base = blank_record()) {
  const int n = static_cast<int>(entries.size());
  base[0] = static_cast<uint8_t>(n);
  int pos = n + 5;  // position of key 1
  put(base, n + 2, p0);
  for (int i = 0; i < n; ++i) {
    base[i + 1] = static_cast<uint8_t>(pos);
    put(base, pos - 1, entries[i].first);
    put(base, pos - 1 + entries[i].first.size(), entries[i].second);
    pos += static_cast<int>(entries[i].first.size()) + 2;
  }
  base[n + 1] = static_cast<uint8_t>(pos);
  put(base, pos - 1, left);
  put(base, pos + 1, parent);
  put(base, pos + 3, right);
  return base;
}

Bytes header(const std::string& open_date, const std::string& open_time, int next_node,
             int free_head, int root, const std::string& created) {
  Bytes b(256, 0);
  put(b, 0, open_date);
  put(b, 10, open_time);
  put(b, 18, next_node);
  put(b, 20, free_head);
  put(b, 28, root);
  const uint8_t sig[6] = {0xD6, 0xD7, 0xA8, 0xC9, 0xF2, 0xC5};
  for (int i = 0; i < 6; ++i) b[108 + i] = sig[i];
  put(b, 114, created);
  return b;
}

// Keys K001, K002, ... with record numbers 100 + i.
std::string key(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "K%03d", i);
  return buf;
}
Entries keys(int from, int to) {
  Entries e;
  for (int i = from; i <= to; ++i) e.push_back({key(i), 100 + i});
  return e;
}
Entries operator+(Entries a, const Entries& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class IndexFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillary-index-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/QUILLRX.IDX";
    file_.open(path_);
  }
  void TearDown() override {
    file_.close();
    std::filesystem::remove_all(dir_);
  }

  void run(const std::string& command) {
    index_.index_command = command;
    index_.index_request();
  }
  void insert(const std::string& k, int recno) {
    index_.entry_key = k;
    index_.entry_recno = static_cast<int16_t>(recno);
    run("I");
    ASSERT_EQ(index_.index_found, 0) << k;
  }
  void remove(const std::string& k) {
    index_.entry_key = k;
    run("D");
    ASSERT_EQ(index_.index_found, 1) << k;
  }

  Bytes file_bytes() {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Record r as the file holds it, zeros past the end.
  Bytes record(int r) {
    Bytes all = file_bytes();
    Bytes b(256, 0);
    for (size_t i = 0; i < 256; ++i) {
      const size_t at = static_cast<size_t>(r - 1) * 256 + i;
      if (at < all.size()) b[i] = all[at];
    }
    return b;
  }
  // A new, empty index file in place of the old one.
  void start_empty() {
    run("C");
    std::filesystem::remove(path_);
    file_.open(path_);
  }
  void reopen() {
    run("C");
    file_.open(path_);
  }

  std::string dir_;
  std::string path_;
  PosixFileSystem fs_;
  RecordFile file_{fs_, 256};
  FixedClock clock_{"03-15-2027", "08:05:09"};
  KeyedIndex index_{file_, clock_};
};

TEST_F(IndexFormatTest, NewIndexAfterFirstCommand) {
  run("F");
  EXPECT_EQ(index_.index_status, 0);
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_EQ(file_bytes(), header("03-15-2027", "08:05:09", 2, 0, 0, "03-15-2027"));

  // A find on the empty index takes record 2 as the root without writing it.
  index_.search_key = "0015";
  run("G");
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_EQ(file_bytes(), header("03-15-2027", "08:05:09", 3, 0, 2, "03-15-2027"));
}

TEST_F(IndexFormatTest, HeaderLoadStampsDateAndTimeButKeepsCreationDate) {
  run("F");
  reopen();
  clock_.set("04-01-2027", "17:45:30");
  run("Q");  // even an unknown command loads the header first
  EXPECT_EQ(index_.index_status, 2);
  EXPECT_EQ(record(1), header("04-01-2027", "17:45:30", 2, 0, 0, "03-15-2027"));
}

TEST_F(IndexFormatTest, FirstInsertMakesRecordTwoARootLeaf) {
  insert("001!", 2);
  EXPECT_EQ(record(1), header("03-15-2027", "08:05:09", 3, 0, 2, "03-15-2027"));
  // 01, offsets 06 and 0C, p0 0, key, pointer, trailer 0 0 0, blanks to position 255.
  Bytes expected = blank_record();
  const uint8_t start[] = {1, 6, 12, 0, 0, '0', '0', '1', '!', 2, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(start), std::end(start), expected.begin());
  EXPECT_EQ(record(2), expected);
  EXPECT_EQ(file_bytes().size(), 256u + 255u);  // position 256 is never written
}

TEST_F(IndexFormatTest, ThirtyOneRisingKeysSplitTheRootLeaf) {
  for (int i = 1; i <= 31; ++i) insert(key(i), 100 + i);
  EXPECT_EQ(record(1), header("03-15-2027", "08:05:09", 5, 0, 4, "03-15-2027"));
  // The left half is written over the image of the full leaf (30 keys), whose bytes
  // behind the new trailer stay.
  const Bytes full = node(0, keys(1, 30), 0, 0, 0);
  EXPECT_EQ(record(2), node(-3, keys(1, 16), 0, 4, 3, full));
  EXPECT_EQ(record(3), node(0, keys(17, 31), 2, 4, 0));
  EXPECT_EQ(record(4), node(2, {{key(17), 3}}, 0, 0, 0));
}

TEST_F(IndexFormatTest, SmallerKeyIntoFullLeafGoesToTheLeftHalf) {
  for (int i = 10; i <= 39; ++i) insert(key(i), 100 + i);
  insert(key(0), 100);
  EXPECT_EQ(record(1), header("03-15-2027", "08:05:09", 5, 0, 4, "03-15-2027"));
  EXPECT_EQ(record(2), node(-3, keys(0, 0) + keys(10, 25), 0, 4, 3));
  EXPECT_EQ(record(3), node(0, keys(26, 39), 2, 4, 0));
  EXPECT_EQ(record(4), node(2, {{key(26), 3}}, 0, 0, 0));
}

TEST_F(IndexFormatTest, MergeFreesRecordsAndSplitReusesThem) {
  for (int i = 1; i <= 31; ++i) insert(key(i), 100 + i);
  const Bytes left_half = record(2);
  remove(key(31));  // 16 + 14 keys: too many to merge
  EXPECT_EQ(record(3), node(0, keys(17, 30), 2, 4, 0));
  remove(key(30));  // 16 + 13 = 29: the right leaf goes into the left one
  // The survivor becomes the root; leaf 3 is freed, then the old root 4 on top of it.
  EXPECT_EQ(record(1), header("03-15-2027", "08:05:09", 5, 4, 2, "03-15-2027"));
  EXPECT_EQ(record(2), node(0, keys(1, 29), 0, 4, 0, left_half));
  Bytes free3 = blank_record();
  put(free3, 0, 0);
  Bytes free4 = blank_record();
  put(free4, 0, 3);
  EXPECT_EQ(record(3), free3);
  EXPECT_EQ(record(4), free4);

  // 30 keys fit; the 31st splits again: the new leaf takes record 4 (the top of the
  // stack), the new root record 3.
  insert(key(30), 130);
  insert(key(31), 131);
  EXPECT_EQ(record(1), header("03-15-2027", "08:05:09", 5, 0, 3, "03-15-2027"));
  EXPECT_EQ(record(4), node(0, keys(17, 31), 2, 3, 0));
  EXPECT_EQ(record(3), node(2, {{key(17), 4}}, 0, 0, 0));
}

TEST_F(IndexFormatTest, DeletingFirstKeyOfSecondLeafReplacesTheSeparator) {
  // Leaves of 16 and 29 keys: neither deletion below leads to a merge.
  for (int i = 1; i <= 45; ++i) insert(key(i), 100 + i);
  const Bytes root = record(4);
  remove(key(1));  // first key of the leftmost leaf: no separator changes
  EXPECT_EQ(record(4), root);
  remove(key(17));
  Bytes expected = root;
  put(expected, 5, key(18));
  EXPECT_EQ(record(4), expected);
}

// A separator replaced by a longer and then a shorter key: the bytes behind it move
// by the difference and the offsets after it with them.
TEST_F(IndexFormatTest, SeparatorOfAnotherLengthShiftsTheRest) {
  for (int i = 1; i <= 31; ++i) insert(key(i), 100 + i);
  insert("K0171", 7);  // leaf 3: K017, K0171, K018..K031
  remove(key(17));     // leaves of 16 and 15 keys: 107 + 111 is over the merge limit
  EXPECT_EQ(record(4), node(2, {{"K0171", 3}}, 0, 0, 0));
  remove("K0171");
  EXPECT_EQ(record(4), node(2, {{key(18), 3}}, 0, 0, 0));
  EXPECT_EQ(record(3), node(0, keys(18, 31), 2, 4, 0));
}

// The limits at the byte: a leaf takes a key without a split while its trailer + key
// length + 15 is at most 230, and two leaves merge while trailer + (neighbour's trailer
// - 10) is at most 204. One longer key moves the sizes a byte at a time.
TEST_F(IndexFormatTest, FillAndMergeLimitsAtTheByte) {
  struct Case {
    std::string long_key;
    int next_node;  // after the last step: 3 one leaf, 5 split or not merged
  };
  // 28 four-byte keys and the long key: trailer 29 + 5 + 168 + long key + 2; K030 adds 19.
  for (const Case& c : {Case{"K029xxx", 3}, Case{"K029xxxx", 5}}) {
    SCOPED_TRACE(c.long_key);
    start_empty();
    for (int i = 1; i <= 28; ++i) insert(key(i), 100 + i);
    insert(c.long_key, 29);
    insert(key(30), 130);
    EXPECT_EQ(record(1)[18], c.next_node);
  }
  // Leaves K001..K016 (trailer 117) and K017..K027, K030 and the long key (13 keys).
  for (const Case& c : {Case{"K0301", 4}, Case{"K03011", 5}}) {
    SCOPED_TRACE(c.long_key);
    start_empty();
    for (int i = 1; i <= 31; ++i) insert(key(i), 100 + i);
    insert(c.long_key, 7);
    for (int i : {31, 29, 28}) remove(key(i));
    // Merged: leaf 3 and the old root 4 are on the free list and record 2 is the root.
    EXPECT_EQ(record(1)[20], c.next_node == 4 ? 4 : 0);
    EXPECT_EQ(record(1)[28], c.next_node == 4 ? 2 : 4);
  }
}

// Rising keys K001..K527: leaf j (from 1) ends with keys 16(j - 1) + 1 .. 16j, leaf 1 in
// record 2, leaf 2 in record 3, the first root in record 4, leaf j >= 3 in record j + 2.
// The root's 32nd separator (K513 for leaf 33, record 35) splits it at its 17th key
// into 16 + 16; the right half takes record 36 and a new root record 37.
TEST_F(IndexFormatTest, InternalSplitThenInternalMergeAndRootCollapse) {
  for (int i = 1; i <= 527; ++i) insert(key(i), 100 + i);
  auto separators = [](int from, int to) {
    Entries e;
    for (int j = from; j <= to; ++j) e.push_back({key(16 * (j - 1) + 1), j == 2 ? 3 : j + 2});
    return e;
  };
  auto parent_of = [this](int r) {
    const Bytes b = record(r);
    const int trailer = b[b[0] + 1];  // offset[n + 1]
    return b[trailer + 1] | (b[trailer + 2] << 8);
  };
  const Bytes old_root = node(2, separators(2, 32), 0, 0, 0);
  EXPECT_EQ(record(1), header("03-15-2027", "08:05:09", 38, 0, 37, "03-15-2027"));
  EXPECT_EQ(record(4), node(2, separators(2, 17), 0, 37, 36, old_root));
  EXPECT_EQ(record(36), node(2, separators(18, 33), 4, 37, 0));
  EXPECT_EQ(record(37), node(4, {{key(273), 36}}, 0, 0, 0));
  EXPECT_EQ(parent_of(19), 4);
  for (int r = 20; r <= 35; ++r) EXPECT_EQ(parent_of(r), 36) << r;

  // Leaf 35 down to 14 keys: 117 - 10 + 103 = 210 is over the leaf limit.
  remove(key(527));
  EXPECT_EQ(record(35), node(0, keys(513, 526), 34, 36, 0));
  // 13 keys: 107 + 96 = 203 merges it into leaf 34. Node 36 then holds 15 keys
  // (trailer 110) and goes into node 4 (107 + 110 = 217); the root is left with one
  // key, so node 4 becomes the root. Freed in turn: 35, 36, 37.
  const Bytes leaf34 = record(34);
  remove(key(526));
  EXPECT_EQ(record(1), header("03-15-2027", "08:05:09", 38, 37, 4, "03-15-2027"));
  EXPECT_EQ(record(4), node(2, separators(2, 32), 0, 37, 0));
  EXPECT_EQ(record(34), node(0, keys(497, 525), 33, 4, 0, leaf34));
  Bytes free35 = blank_record();
  put(free35, 0, 0);
  Bytes free36 = blank_record();
  put(free36, 0, 35);
  Bytes free37 = blank_record();
  put(free37, 0, 36);
  EXPECT_EQ(record(35), free35);
  EXPECT_EQ(record(36), free36);
  EXPECT_EQ(record(37), free37);
  for (int r = 19; r <= 34; ++r) EXPECT_EQ(parent_of(r), 4) << r;
}

TEST_F(IndexFormatTest, AbsentKeyDeleteChangesNothing) {
  for (int i = 1; i <= 31; ++i) insert(key(i), 100 + i);
  const Bytes before = file_bytes();
  index_.entry_key = "K999";
  run("D");
  EXPECT_EQ(index_.index_found, 0);
  EXPECT_EQ(file_bytes(), before);
}

TEST_F(IndexFormatTest, DamagedSignatureOverNodesIsRefusedUntouched) {
  for (int i = 1; i <= 31; ++i) insert(key(i), 100 + i);
  reopen();
  Bytes all = file_bytes();
  all[108] ^= 0x01;  // signature word 1 damaged
  std::ofstream(path_, std::ios::binary)
      .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  clock_.set("05-05-2027", "09:00:00");
  for (const char* command : {"F", "G", "I", "C"}) {
    SCOPED_TRACE(command);
    index_.search_key = key(5);
    index_.entry_key = "K999";
    index_.entry_recno = 5;
    if (std::string(command) == "C") {
      run(command);  // closes without the stamp
      file_.open(path_);
    } else {
      EXPECT_THROW(run(command), DeviceError);
    }
    EXPECT_EQ(file_bytes(), all);
  }
}

// The key order: bytes as unsigned codes, a prefix before the longer key, the same
// whether the keys differ in their first four bytes or after them.
TEST(IndexKeyOrder, UnsignedBytesAndPrefixFirst) {
  const struct {
    std::string a, b;
    int order;
  } cases[] = {
      {"001!", "001!", 0},
      {"001!", "0011", -1},  // "!" (33) before "1"
      {"0011", "001!", 1},
      {"100!", "0999", 1},                     // the first byte decides
      {"\x7F\x30\x30!", "\x80\x30\x30!", -1},  // above 127 is larger
      {"00\xFF!", "001!", 1},
      {"001", "001!", -1},  // a prefix first
      {"001!", "001!A", -1},
      {"001!B", "001!A", 1},  // past the fourth byte
      {"001!\x80", "001!\x7F", 1},
      {"", "", 0},
      {"", "0", -1},
      {"A", "B", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    const int r = compare_keys(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.order);
  }
}

}  // namespace
}  // namespace quillary
