// The changes of one entry that insert and delete make where a node's bytes lie, against
// the node decoded, changed in the decoded form and encoded again: the same 255 written
// bytes for every slot of nodes of every shape (leaf and internal, keys of other lengths,
// an empty node, a node of one entry, a full one, and old bytes left after the trailer),
// and position 256 never touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/index_node.h"

namespace quillary {
namespace {

struct Shape {
  const char* name;
  int16_t first_pointer;
  std::vector<IndexEntry> entries;
  int16_t left, parent, right;
};

std::vector<IndexEntry> entries(int count, int length) {
  std::vector<IndexEntry> out;
  for (int i = 0; i < count; ++i) {
    std::string key(static_cast<size_t>(length), 'a');
    key[0] = static_cast<char>('0' + i / 10);
    if (length > 1) key[1] = static_cast<char>('0' + i % 10);
    out.push_back({key, static_cast<int16_t>(300 + i)});
  }
  return out;
}

const Shape kShapes[] = {
    {"empty leaf", 0, {}, 0, 0, 0},
    {"one entry", -7, entries(1, 4), 3, 9, 7},
    {"leaf", -7, entries(12, 4), 3, 9, 7},
    {"internal", 5, entries(9, 4), 0, 0, 11},
    {"short and long keys",
     -2,
     {{"1", 20}, {"22", 21}, {"333333333333333", 22}, {"4", 23}},
     0,
     4,
     2},
    {"full", -4, entries(30, 5), 6, 8, 4},
};

// The node encoded over bytes that are not blanks after the trailer (as a merge leaves
// them), with position 256 set.
NodeImage image_of(const Shape& s) {
  NodeImage image;
  image.bytes.fill('#');
  image.bytes[kIndexRecordSize - 1] = 0x5A;
  const NodeContents c{s.first_pointer, s.entries, s.left, s.parent, s.right};
  EXPECT_TRUE(encode_node(c, Filler::kKeep, &image)) << s.name;
  return image;
}

// The plain way: decoded, changed, encoded again with blanks after the trailer.
bool rebuilt(const NodeImage& before, int slot, const IndexEntry* added, NodeImage* out) {
  NodeContents c = before.decode();
  if (added != nullptr) {
    c.entries.insert(c.entries.begin() + (slot - 1), *added);
  } else {
    c.entries.erase(c.entries.begin() + (slot - 1));
  }
  *out = before;
  return encode_node(c, Filler::kBlanks, out);
}

TEST(NodeEditsInPlace, InsertAtEverySlotIsTheNodeRebuilt) {
  for (const Shape& s : kShapes) {
    const NodeImage before = image_of(s);
    const int n = static_cast<int>(s.entries.size());
    for (const std::string& key : {std::string("k"), std::string("kkkk"), std::string(15, 'k')}) {
      for (int slot = 1; slot <= n + 1; ++slot) {
        SCOPED_TRACE(std::string(s.name) + ", key of " + std::to_string(key.size()) + " at slot " +
                     std::to_string(slot));
        const IndexEntry added{key, 777};
        NodeImage plain;
        const bool fits = rebuilt(before, slot, &added, &plain);
        NodeImage edited = before;
        ASSERT_EQ(insert_node_entry(&edited, slot, key, 777), fits);
        if (!fits) {
          EXPECT_EQ(edited.bytes, before.bytes);  // unchanged
          continue;
        }
        EXPECT_EQ(std::vector<uint8_t>(edited.bytes.begin(), edited.bytes.begin() + kNodeWritten),
                  std::vector<uint8_t>(plain.bytes.begin(), plain.bytes.begin() + kNodeWritten));
        EXPECT_EQ(edited.bytes[kIndexRecordSize - 1], 0x5A);
        EXPECT_EQ(check_node_layout(edited, 2, 1000) == nullptr,
                  check_node_layout(plain, 2, 1000) == nullptr);
      }
    }
  }
}

TEST(NodeEditsInPlace, RemovalAtEverySlotIsTheNodeRebuilt) {
  for (const Shape& s : kShapes) {
    const NodeImage before = image_of(s);
    const int n = static_cast<int>(s.entries.size());
    for (int slot = 1; slot <= n; ++slot) {
      SCOPED_TRACE(std::string(s.name) + ", slot " + std::to_string(slot));
      NodeImage plain;
      ASSERT_TRUE(rebuilt(before, slot, nullptr, &plain));
      NodeImage edited = before;
      erase_node_entry(&edited, slot);
      EXPECT_EQ(std::vector<uint8_t>(edited.bytes.begin(), edited.bytes.begin() + kNodeWritten),
                std::vector<uint8_t>(plain.bytes.begin(), plain.bytes.begin() + kNodeWritten));
      EXPECT_EQ(edited.bytes[kIndexRecordSize - 1], 0x5A);
      // What is left reads back as the other entries, the links kept while any is left.
      const NodeContents after = edited.decode();
      ASSERT_EQ(static_cast<int>(after.entries.size()), n - 1);
      EXPECT_EQ(after.first_pointer, s.first_pointer);
      if (n > 1) {
        EXPECT_EQ(after.right_link, s.right);
      }
    }
  }
}

}  // namespace
}  // namespace quillary
