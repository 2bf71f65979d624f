// Index files put together here, node by node, from the layout tables: the deletion
// cases that random runs rarely reach (a leaf or an internal node below the root that
// runs empty because its neighbours are too full to merge with it), and damaged files,
// which must end in a DeviceError naming the record and never in a crash or a hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/index_checker.h"
#include "data/index_node.h"
#include "data/keyed_index.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"

namespace quillary {
namespace {

using Bytes = std::vector<uint8_t>;

void put16_at(Bytes& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

struct BuiltNode {
  int recno = 0;
  int first_pointer = 0;
  std::vector<std::pair<std::string, int>> entries;
  int left = 0, parent = 0, right = 0;
};

// Builds a tree bottom-up: leaves with the given keys (record numbers 100 + i), then
// levels of internal nodes grouping the nodes below by the given group sizes (the last
// level is the root and groups everything). The leftmost node of a level has one key
// fewer than children (its first pointer is the first child); every other internal
// node has a key per child and the leftmost node below as its first pointer.
class TreeFile {
 public:
  TreeFile(const std::vector<std::vector<std::string>>& leaves,
           const std::vector<std::vector<int>>& groups) {
    std::vector<int> level;
    int data = 100;
    for (const auto& keys : leaves) {
      BuiltNode n;
      n.recno = next_++;
      for (const std::string& k : keys) n.entries.push_back({k, data++});
      level.push_back(add(n));
    }
    link_level(level, true);
    for (const std::vector<int>& sizes : groups) level = group(level, sizes);
    level = group(level, {static_cast<int>(level.size())});
    root_ = level.front();
  }

  // The file: header (signature, next_node, root) and the nodes, blanks behind them.
  Bytes bytes() const {
    Bytes file(256 * static_cast<size_t>(next_ - 1), ' ');
    std::fill(file.begin(), file.begin() + 256, 0);
    put16_at(file, 18, next_);
    put16_at(file, 28, root_);
    const uint8_t sig[6] = {0xD6, 0xD7, 0xA8, 0xC9, 0xF2, 0xC5};
    std::copy(sig, sig + 6, file.begin() + 108);
    for (const BuiltNode& n : nodes_) {
      const size_t base = 256 * static_cast<size_t>(n.recno - 1);
      const int count = static_cast<int>(n.entries.size());
      file[base] = static_cast<uint8_t>(count);
      int pos = count + 5;
      put16_at(file, base + count + 2, n.first_pointer);
      for (int i = 0; i < count; ++i) {
        file[base + 1 + i] = static_cast<uint8_t>(pos);
        const std::string& k = n.entries[i].first;
        std::copy(k.begin(), k.end(), file.begin() + base + pos - 1);
        put16_at(file, base + pos - 1 + k.size(), n.entries[i].second);
        pos += static_cast<int>(k.size()) + 2;
      }
      file[base + 1 + count] = static_cast<uint8_t>(pos);
      put16_at(file, base + pos - 1, n.left);
      put16_at(file, base + pos + 1, n.parent);
      put16_at(file, base + pos + 3, n.right);
    }
    return file;
  }
  int root() const { return root_; }
  const BuiltNode& node(int recno) const { return nodes_[recno - 2]; }
  // Byte offset in the file of position p of record r.
  static size_t at(int recno, int position) {
    return 256 * static_cast<size_t>(recno - 1) + position - 1;
  }

 private:
  int add(const BuiltNode& n) {
    nodes_.push_back(n);
    return n.recno;
  }
  BuiltNode& get(int recno) { return nodes_[recno - 2]; }
  void link_level(const std::vector<int>& level, bool leaves) {
    for (size_t i = 0; i < level.size(); ++i) {
      BuiltNode& n = get(level[i]);
      n.left = i == 0 ? 0 : level[i - 1];
      n.right = i + 1 == level.size() ? 0 : level[i + 1];
      if (leaves) n.first_pointer = -n.right;
    }
  }
  std::vector<int> group(const std::vector<int>& level, const std::vector<int>& sizes) {
    std::vector<int> parents;
    size_t at = 0;
    for (size_t g = 0; g < sizes.size(); ++g) {
      BuiltNode p;
      p.recno = next_++;
      p.first_pointer = level.front();
      for (int c = 0; c < sizes[g]; ++c, ++at) {
        const int child = level[at];
        get(child).parent = p.recno;
        if (g == 0 && c == 0) continue;
        p.entries.push_back({get(child).entries.front().first, child});
      }
      parents.push_back(add(p));
    }
    link_level(parents, false);
    return parents;
  }

  std::vector<BuiltNode> nodes_;
  int next_ = 2;
  int root_ = 0;
};

std::vector<std::string> keys(int from, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", from + i);
    out.push_back(buf);
  }
  return out;
}

class BuiltIndex {
 public:
  explicit BuiltIndex(const Bytes& bytes) {
    fs_.contents("QUILLRX.IDX").assign(bytes.begin(), bytes.end());
    file_.open("QUILLRX.IDX");
  }
  void run(const std::string& command, const std::string& key = "") {
    index_.index_command = command;
    index_.search_key = key;
    index_.entry_key = key;
    index_.entry_recno = 7;
    index_.index_request();
  }
  IndexCheck check() {
    RecordFileReader reader(file_);
    IndexCheckOptions options;
    options.collect_entries = true;
    return check_index(reader, options);
  }
  std::vector<std::string> leaf_keys() {
    std::vector<std::string> out;
    for (const IndexEntry& e : check().entries) out.push_back(e.key);
    return out;
  }
  KeyedIndex& index() { return index_; }
  Bytes& raw() { return fs_.contents("QUILLRX.IDX"); }

 private:
  MemoryFileSystem fs_;
  RecordFile file_{fs_, 256};
  FixedClock clock_;
  KeyedIndex index_{file_, clock_};
};

std::string problems(const IndexCheck& c) {
  std::string out;
  for (const std::string& p : c.problems) out += p + "\n";
  return out;
}

// ---------------------------------------------------------------------------------------
// Nodes below the root that run empty

struct EmptyingCase {
  const char* name;
  std::vector<std::vector<std::string>> leaves;
  std::vector<std::vector<int>> groups;
  std::vector<std::string> deletions;
  int free_records;  // afterwards
  int depth;         // afterwards
};

class NodesRunningEmpty : public ::testing::TestWithParam<EmptyingCase> {};

TEST_P(NodesRunningEmpty, LeaveAConsistentTree) {
  const EmptyingCase& c = GetParam();
  TreeFile tree(c.leaves, c.groups);
  BuiltIndex idx(tree.bytes());
  ASSERT_TRUE(idx.check().ok()) << problems(idx.check());
  std::map<std::string, int> model;
  for (const auto& leaf : c.leaves) {
    for (const std::string& k : leaf) model[k] = 1;
  }
  for (const std::string& k : c.deletions) {
    idx.run("D", k);
    ASSERT_EQ(idx.index().index_found, 1) << k;
    model.erase(k);
    const IndexCheck check = idx.check();
    ASSERT_TRUE(check.ok()) << "after deleting " << k << ":\n" << problems(check);
  }
  const IndexCheck check = idx.check();
  EXPECT_EQ(check.free_records, c.free_records);
  EXPECT_EQ(check.depth, c.depth);
  std::vector<std::string> expected;
  for (const auto& [k, v] : model) expected.push_back(k);
  EXPECT_EQ(idx.leaf_keys(), expected);
  // The tree goes on working: a walk, and inserts that split again.
  idx.run("F");
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(idx.index().found_key, expected[i]);
    idx.run("N");
  }
  EXPECT_EQ(idx.index().index_found, 0);
  for (const std::string& k : keys(5000, 200)) idx.run("I", k);
  EXPECT_TRUE(idx.check().ok()) << problems(idx.check());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodesRunningEmpty,
    ::testing::Values(
        // A middle leaf between two full ones loses its only key: it goes into its left
        // neighbour and its entry leaves the root.
        EmptyingCase{"MiddleLeaf", {keys(0, 30), keys(100, 1), keys(200, 30)}, {}, {"0100"}, 1, 2},
        // The leftmost leaf runs empty: it takes over its right neighbour's entries.
        EmptyingCase{
            "LeftmostLeaf", {keys(0, 1), keys(100, 30), keys(200, 30)}, {}, {"0000"}, 1, 2},
        // The last leaf of three: into its left neighbour; the root keeps one key.
        EmptyingCase{"LastLeaf", {keys(0, 30), keys(100, 30), keys(200, 1)}, {}, {"0200"}, 1, 2},
        // Two leaves: the emptied right leaf goes, the root collapses to a leaf.
        EmptyingCase{"RootCollapse", {keys(0, 30), keys(100, 1)}, {}, {"0100"}, 2, 1},
        // A non-leftmost internal node with one key (one child): the child leaf merges
        // into its left neighbour, the internal node runs empty and goes into its left
        // neighbour; its entry leaves the root.
        EmptyingCase{
            "MiddleInternal",
            {keys(0, 20), keys(100, 20), keys(200, 5), keys(300, 2), keys(400, 30), keys(500, 20)},
            {{3, 1, 2}},
            {"0300"},
            2,
            3},
        // The leftmost internal node holds one key (two leaves) that merge: it runs
        // empty and takes over its right neighbour's entries.
        EmptyingCase{
            "LeftmostInternal",
            {keys(0, 5), keys(100, 2), keys(200, 30), keys(300, 30), keys(400, 30), keys(500, 30)},
            {{2, 2, 2}},
            {"0100"},
            2,
            3},
        // The same with only two internal nodes: the survivor becomes the root.
        EmptyingCase{"LeftmostInternalRootCollapse",
                     {keys(0, 5), keys(100, 2), keys(200, 30), keys(300, 30)},
                     {{2, 2}},
                     {"0100"},
                     3,
                     2},
        // An empty leaf under a one-key internal node below the root: the leaf goes,
        // then its parent.
        EmptyingCase{"EmptyLeafUnderOneKeyNode",
                     {keys(0, 30), keys(100, 30), keys(200, 1), keys(300, 30), keys(400, 30)},
                     {{2, 1, 2}},
                     {"0200"},
                     2,
                     3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Damaged files

// A three-level tree: root 13 over internal nodes 11 and 12 over leaves 2 to 10.
TreeFile sample_tree() {
  std::vector<std::vector<std::string>> leaves;
  for (int i = 0; i < 9; ++i) leaves.push_back(keys(100 * i, 20));
  return TreeFile(leaves, {{5, 4}});
}

struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  std::vector<std::string> commands;  // "G0300", "F" (a whole walk), "I0450", ...
  int record;                         // named in the error
};

class DamagedIndex : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedIndex, ThrowsDeviceErrorNamingTheRecord) {
  const DamageCase& c = GetParam();
  TreeFile tree = sample_tree();
  ASSERT_EQ(tree.root(), 13);
  Bytes bytes = tree.bytes();
  c.damage(bytes);
  BuiltIndex idx(bytes);
  try {
    for (const std::string& cmd : c.commands) {
      const std::string key = cmd.substr(1);
      idx.run(cmd.substr(0, 1), key);
      if (cmd == "F" || cmd == "L") {
        // A whole walk, bounded well above the number of keys.
        const char* step = cmd == "F" ? "N" : "P";
        for (int i = 0; i < 1000 && idx.index().index_found; ++i) idx.run(step);
      }
    }
    FAIL() << "no error";
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code, error_code::kDeviceIo);
    EXPECT_NE(e.where.find("record " + std::to_string(c.record) + ":"), std::string::npos)
        << e.where;
  }
  // The checker reads the same file without crashing and finds the damage.
  EXPECT_FALSE(idx.check().ok());
}

void set_byte(Bytes& b, int recno, int position, int v) {
  b[TreeFile::at(recno, position)] = static_cast<uint8_t>(v);
}
// Sets the 16-bit value at position p of record r.
void set_word(Bytes& b, int recno, int position, int v) {
  put16_at(b, TreeFile::at(recno, position), v);
}
int byte_at(const Bytes& b, int recno, int position) {
  return b[TreeFile::at(recno, position)];
}
// Position of the trailer of record r.
int trailer(const Bytes& b, int recno) {
  return byte_at(b, recno, byte_at(b, recno, 1) + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedIndex,
    ::testing::Values(
        DamageCase{"KeyCountTooLarge", [](Bytes& b) { set_byte(b, 4, 1, 200); }, {"G0200"}, 4},
        DamageCase{"OffsetsOutOfOrder", [](Bytes& b) { set_byte(b, 4, 5, 3); }, {"G0200"}, 4},
        DamageCase{"TrailerPastTheEnd", [](Bytes& b) { set_byte(b, 4, 22, 253); }, {"G0200"}, 4},
        DamageCase{"FirstKeyOffsetWrong", [](Bytes& b) { set_byte(b, 11, 2, 40); }, {"F"}, 11},
        DamageCase{"ChildPointerToHeader",
                   [](Bytes& b) { set_word(b, 13, 4, 1); },  // root p0
                   {"G0001"},
                   13},
        DamageCase{"ChildPointerPastTheEnd",
                   [](Bytes& b) { set_word(b, 13, 10, 99); },  // root p1
                   {"G0700"},
                   13},
        DamageCase{"RootPastTheEnd", [](Bytes& b) { put16_at(b, 28, 40); }, {"F"}, 1},
        DamageCase{"FreeHeadOutOfRange", [](Bytes& b) { put16_at(b, 20, 14); }, {"G0001"}, 1},
        DamageCase{"ChildPointsBackToTheRoot",
                   [](Bytes& b) { set_word(b, 11, 7, 13); },  // internal 11 p0 -> root
                   {"G0001"},
                   13},
        DamageCase{"LeafChainCycle",
                   [](Bytes& b) {
                     // Leaf 4 links right to leaf 2 (and its first pointer agrees).
                     set_word(b, 4, trailer(b, 4) + 4, 2);
                     set_word(b, 4, 23, -2);
                   },
                   {"F"},
                   2},
        DamageCase{"LeafLinksToItself",
                   [](Bytes& b) {
                     set_word(b, 5, trailer(b, 5) + 4, 5);
                     set_word(b, 5, 23, -5);
                   },
                   {"F"},
                   5},
        DamageCase{"BackwardChainCycle",
                   [](Bytes& b) { set_word(b, 8, trailer(b, 8), 10); },  // leaf 8 left -> 10
                   {"L"},
                   10},
        DamageCase{"KeysOutOfOrder",
                   [](Bytes& b) { b[TreeFile::at(6, 26)] = 'z'; },  // key 1 of leaf 6
                   {"G0400"},
                   6},
        DamageCase{"WrongParentLink",
                   [](Bytes& b) { set_word(b, 9, trailer(b, 9) + 2, 11); },
                   {"G0700"},
                   9},
        DamageCase{"EmptyLeafBelowTheRoot",
                   [](Bytes& b) {
                     set_byte(b, 3, 1, 0);
                     set_byte(b, 3, 2, 0);
                     set_word(b, 3, 3, 0);
                   },
                   {"G0150"},
                   3},
        DamageCase{"FreeListLinkOutOfRange",
                   [](Bytes& b) {
                     // Record 14 appended as a free record whose successor is 500.
                     b.resize(256 * 14, ' ');
                     put16_at(b, 18, 15);
                     put16_at(b, 20, 14);
                     set_word(b, 14, 1, 500);
                   },
                   {"I0021", "I0022", "I0023", "I0024", "I0025", "I0026", "I0027", "I0028", "I0029",
                    "I0030", "I0031"},
                   14}),
    [](const auto& info) { return std::string(info.param.name); });

// A tree whose nodes each pass their checks but whose root separator disagrees with the
// leaves: 0010 where the second leaf starts at 0100, so a descent takes 0010 to 0019,
// which lie in the first leaf, to the second one. A find from the leaf a walk or an
// earlier find reached gives what the descent from the root gives, as it would in a
// sound tree: the leaf serves only the keys whose descent would end there.
TEST(SeparatorsDisagreeingWithTheLeaves, AFindFromTheLastLeafAnswersAsTheDescent) {
  TreeFile tree({keys(0, 20), keys(100, 20)}, {});
  Bytes bytes = tree.bytes();
  ASSERT_EQ(tree.root(), 4);
  set_byte(bytes, 4, 7, '0');  // the root's key, at position 6: 0100 becomes 0010
  set_byte(bytes, 4, 8, '1');
  struct Case {
    const char* before;  // how the leaf was reached: F, L, or G and a key
    const char* key;
  };
  const Case cases[] = {
      {"F", "0015"}, {"F", "0005"},     {"G0003", "0012"}, {"G0019", "0100"},
      {"L", "0105"}, {"G0101", "0002"}, {"F", "0019"},     {"G0009", "0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " then G" + c.key);
    BuiltIndex plain(bytes);  // its first find goes down from the root
    plain.run("G", c.key);
    BuiltIndex idx(bytes);
    const std::string before = c.before;
    idx.run(before.substr(0, 1), before.substr(1));
    idx.run("G", c.key);
    EXPECT_EQ(idx.index().index_found, plain.index().index_found);
    EXPECT_EQ(idx.index().entry_recno, plain.index().entry_recno);
    // And the walk goes on from where the descent left the cursor.
    idx.run("N");
    plain.run("N");
    EXPECT_EQ(idx.index().found_key, plain.index().found_key);
  }
  // The first leaf's keys from 0010 on would be taken wrongly after its cursor: the walk
  // takes no find ahead there.
  BuiltIndex idx(bytes);
  idx.run("G", "0003");
  EXPECT_FALSE(idx.index().finds_follow_cursor());
}

// More than 16 levels: a chain of internal nodes, each the first pointer of the one
// above, each with its parent link right.
TEST(DamagedIndexDepth, PathDeeperThanSixteenLevelsIsReported) {
  const int levels = 18;  // internal records 2..19, leaf 20
  Bytes b(256 * 21, ' ');
  std::fill(b.begin(), b.begin() + 256, 0);
  put16_at(b, 18, 21);
  put16_at(b, 28, 2);
  const uint8_t sig[6] = {0xD6, 0xD7, 0xA8, 0xC9, 0xF2, 0xC5};
  std::copy(sig, sig + 6, b.begin() + 108);
  for (int r = 2; r < 2 + levels; ++r) {
    // One key "Z" pointing at the leaf, first pointer the next record down.
    const size_t base = 256 * static_cast<size_t>(r - 1);
    const uint8_t node[] = {1, 6, 9, 0, 0, 'Z', 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(node), std::end(node), b.begin() + base);
    put16_at(b, base + 3, r + 1 == 2 + levels ? 20 : r + 1);
    put16_at(b, base + 6, 20);
    put16_at(b, base + 10, r == 2 ? 0 : r - 1);
  }
  BuiltIndex idx(b);
  try {
    idx.run("G", "A");
    FAIL() << "no error";
  } catch (const DeviceError& e) {
    EXPECT_NE(e.where.find("deeper than 16"), std::string::npos) << e.where;
  }
  EXPECT_FALSE(idx.check().ok());
}

}  // namespace
}  // namespace quillary
