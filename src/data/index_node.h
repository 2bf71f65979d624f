// The layout of the index file QUILLRX.IDX: 256-byte records numbered from 1, record 1
// the header, records 2 and up nodes or free records. All integers are 16-bit signed,
// little-endian; keys are bytes compared as unsigned codes (a prefix sorts first).
//
// Header (record 1), byte offsets from 0:
//
//   0   10  last_open_date   MM-DD-YYYY of the last header load
//   10   8  last_open_time   HH:MM:SS of the last header load
//   18   2  next_node        record the next new node gets when the free list is empty
//   20   2  free_head        last freed record (the free list is a stack), 0 = empty
//   22   6  reserved
//   28  20  roots            ten root slots; only slot 1 is used, 0 = no root yet
//   48  60  reserved
//   108  6  signature        -10282, -13912, -14862 (bytes D6 D7 A8 C9 F2 C5)
//   114 10  created_date     MM-DD-YYYY on which the header was made
//   124 132 reserved
//
// Node (records 2 and up). Positions count from 1 (position p is byte p - 1) because
// the node's own offset table holds positions. With n keys:
//
//   position 1             key_count n
//   positions 2 .. n + 2   offset[1..n+1]: offset[i] is the position of key i,
//                          offset[n+1] the position of the trailer
//   position n + 3         first_pointer p0 (2 bytes)
//   offset[i]              key i, offset[i+1] - offset[i] - 2 bytes, then its pointer p_i
//   offset[n+1]            trailer: left_link, parent_link, right_link (2 bytes each)
//   after the trailer      filler (blanks after a rebuild); position 256 is never written
//
//   +---+---------+----+--------+----+--------+----+------+--------+-------+--------
//   | n | offsets | p0 | key 1  | p1 | key 2  | p2 | left | parent | right | filler
//   +---+---------+----+--------+----+--------+----+------+--------+-------+--------
//
// An empty node is key_count 0, a 0 at position 2 and p0 at positions 3 and 4; it has
// no trailer (a record past the end of the file reads as zeros: an empty leaf).
//
// A leaf has p0 <= 0: p0 is minus the record of the right neighbour leaf and p_i the
// data record of key i. An internal node has p0 > 0: p_i is the child holding the keys
// from key i up to key i + 1; p0 is the leftmost node of the level below (the child
// for keys below key 1 in the leftmost node of a level, a copy nobody follows in any
// other node).
//
// A free record holds the next free record in positions 1 and 2, blanks in 3 to 255.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/coding.h"

namespace quillary {

namespace index_header {
inline constexpr int kLastOpenDate = 0;
inline constexpr int kDateWidth = 10;
inline constexpr int kLastOpenTime = kLastOpenDate + kDateWidth;  // 10
inline constexpr int kTimeWidth = 8;
inline constexpr int kNextNode = kLastOpenTime + kTimeWidth;  // 18
inline constexpr int kFreeHead = kNextNode + 2;               // 20
inline constexpr int kReserved1 = kFreeHead + 2;              // 22
inline constexpr int kRoots = kReserved1 + 6;                 // 28
inline constexpr int kRootSlots = 10;
inline constexpr int kReserved2 = kRoots + 2 * kRootSlots;  // 48
inline constexpr int kSignature = kReserved2 + 60;          // 108
inline constexpr int16_t kSignatureWords[3] = {-10282, -13912, -14862};
inline constexpr int kCreatedDate = kSignature + 2 * 3;       // 114
inline constexpr int kReserved3 = kCreatedDate + kDateWidth;  // 124
inline constexpr int kSize = kReserved3 + 132;
static_assert(kSize == 256, "the header fills one record");
}  // namespace index_header

// Record size, and the positions of a node that the engine writes (1 to 255).
inline constexpr int kIndexRecordSize = 256;
inline constexpr int kNodeWritten = 255;

// The parts of a node, in bytes.
namespace index_part {
inline constexpr int kKeyCount = 1;
inline constexpr int kOffset = 1;
inline constexpr int kPointer = 2;
inline constexpr int kLink = 2;
inline constexpr int kTrailer = 3 * kLink;  // left, parent, right
// Beside its key bytes, an entry takes its offset and the pointer after the key.
inline constexpr int kEntryOverhead = kOffset + kPointer;
// The position of key 1 in a node with n keys is n + kFirstKey; the trailer's is
// kFirstKey plus the bytes of the entries (each kEntryOverhead + its key).
inline constexpr int kFirstKey = kKeyCount + kOffset + kPointer + 1;
// The trailer ends kTrailer - 1 positions after it begins.
inline constexpr int kTrailerEnd = kTrailer - 1;
// Offsets are single bytes, so the position of key 1 limits the key count.
inline constexpr int kMaxKeys = kNodeWritten - kFirstKey;
static_assert(kFirstKey == 5 && kTrailerEnd == 5 && kMaxKeys == 250);
// The links within the trailer.
inline constexpr int kLeftLinkAt = 0;
inline constexpr int kParentLinkAt = kLeftLinkAt + kLink;
inline constexpr int kRightLinkAt = kParentLinkAt + kLink;
}  // namespace index_part

// Deepest tree the search path can describe (levels, root included).
inline constexpr int kMaxIndexDepth = 16;
// Longest key the engine inserts. Keys up to this length keep every rebuilt node within
// the 255 written positions (a separator replacement can grow a full node by at most
// this much); this system's keys are 4 bytes.
inline constexpr int kMaxIndexKeyLength = 15;

// Size thresholds, in whole bytes (S = 256). A node's size is its trailer position.
namespace index_limit {
inline constexpr int kFill = 230;           // S x 0.9: an insertion test must stay at or under
inline constexpr int kHalf = 128;           // S / 2: split position, merge candidate
inline constexpr int kLeafMerge = 204;      // S x 0.8
inline constexpr int kInternalMerge = 230;  // S x 0.9
inline constexpr int kNoNeighbour = 256;    // size assumed for a missing neighbour
// An insertion goes into the node when its trailer position after the insertion, plus
// the trailer, plus (in a leaf) kLeafReserve more bytes, stays within kFill.
inline constexpr int kLeafReserve = 6;
inline constexpr int kInternalInsertMargin = index_part::kEntryOverhead + index_part::kTrailer;
inline constexpr int kLeafInsertMargin = kInternalInsertMargin + kLeafReserve;
static_assert(kLeafInsertMargin == 15 && kInternalInsertMargin == 9);
// Two neighbours merge when the bytes of their entries together (each size less
// kFirstKey) stay within kLeafMerge or kInternalMerge.
inline constexpr int kMergeMargin = 2 * index_part::kFirstKey;
static_assert(kMergeMargin == 10);
// Highest trailer positions the insertion and merge rules can produce (the checker's
// fill limits): a leaf insertion leaves at most kFill - kLeafInsertMargin +
// kEntryOverhead, an internal merge at most kInternalMerge + kMergeMargin - kFirstKey.
inline constexpr int kLeafTrailerMax = kFill - kLeafInsertMargin + index_part::kEntryOverhead;
inline constexpr int kInternalTrailerMax = kInternalMerge + kMergeMargin - index_part::kFirstKey;
static_assert(kLeafTrailerMax == 218 && kInternalTrailerMax == 235);
}  // namespace index_limit

// The header's fields in decoded form.
struct IndexHeader {
  bool signature_ok = false;
  std::string last_open_date;
  std::string last_open_time;
  std::string created_date;
  int next_node = 0;
  int free_head = 0;
  std::array<int, index_header::kRootSlots> roots{};
  int root() const { return roots[0]; }
};

// Decodes a header record (kIndexRecordSize bytes); the fields are read whether or not
// the signature is there.
IndexHeader decode_index_header(const uint8_t* record);

// The first four bytes of a key (at least four long) as a big-endian number: compared
// as one, they order keys as their bytes do.
inline uint32_t key_prefix4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

// Unsigned byte order, a prefix before the longer key. <0, 0, >0.
// Keys are a few bytes long: a loop beats a call of memcmp, and the first four bytes
// (all of this system's keys) compare at once as a big-endian number.
inline int compare_keys(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  if (common >= 4) {
    const uint32_t x = key_prefix4(a.data());
    const uint32_t y = key_prefix4(b.data());
    if (x != y) return x < y ? -1 : 1;
    i = 4;
  }
  for (; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Sets s to the bytes of k (which may be s's own). Keys are short and mostly four bytes
// long: those are copied in place, without a call, when the length stays.
inline void assign_key(std::string& s, std::string_view k) {
  const size_t n = k.size();
  if (s.size() != n) {
    s.assign(k);
    return;
  }
  if (n == 4) {
    uint32_t v;
    std::memcpy(&v, k.data(), 4);
    std::memcpy(s.data(), &v, 4);
    return;
  }
  if (n > 0) std::memmove(s.data(), k.data(), n);
}

// Where a key falls in a node: the matching slot, or the first slot with a greater key
// (n + 1 when none); child is the pointer after the match or before the slot.
struct NodeSearch {
  int slot = 1;
  bool found = false;
  int16_t child = 0;
};

// One entry of a node in decoded form.
struct IndexEntry {
  std::string key;
  int16_t pointer = 0;
};

// A node in decoded form, for the operations that rebuild nodes.
struct NodeContents {
  int16_t first_pointer = 0;
  std::vector<IndexEntry> entries;
  int16_t left_link = 0;
  int16_t parent_link = 0;
  int16_t right_link = 0;
  bool is_leaf() const { return first_pointer <= 0; }
};

// Read access to the bytes of one node record (kIndexRecordSize of them, not owned):
// a record in the pager's cache or a NodeImage. The accessors assume a node that
// check_node_layout accepted.
struct NodeView {
  const uint8_t* bytes = nullptr;

  int key_count() const { return bytes[0]; }
  // offset[i], 1 <= i <= n + 1 (offset[1] is 0 in an empty node).
  int offset(int i) const { return bytes[i]; }
  int trailer_position() const { return offset(key_count() + 1); }
  int16_t first_pointer() const { return get_i16(&bytes[key_count() + 2]); }
  bool is_leaf() const { return first_pointer() <= 0; }
  std::string_view key(int i) const {
    return {reinterpret_cast<const char*>(&bytes[offset(i) - 1]),
            static_cast<size_t>(offset(i + 1) - offset(i) - index_part::kPointer)};
  }
  // The pointer ends right before the next key (or the trailer).
  int16_t pointer_after(int i) const {
    return get_i16(&bytes[offset(i + 1) - 1 - index_part::kPointer]);
  }
  int16_t pointer_before(int i) const { return i == 1 ? first_pointer() : pointer_after(i - 1); }
  // The child a descent takes by index: 0 the first pointer, j the pointer after key j.
  int16_t child(int j) const { return j == 0 ? first_pointer() : pointer_after(j); }
  // Links; 0 in an empty node, which has no trailer.
  int16_t left_link() const { return link(index_part::kLeftLinkAt); }
  int16_t parent_link() const { return link(index_part::kParentLinkAt); }
  int16_t right_link() const { return link(index_part::kRightLinkAt); }

  NodeSearch search(std::string_view k) const;
  NodeContents decode() const;

 private:
  int16_t link(int at) const {
    return key_count() == 0 ? 0 : get_i16(&bytes[trailer_position() - 1 + at]);
  }
};

// The raw image of one record, with accessors for the node layout (those of NodeView)
// and the link setters.
struct NodeImage {
  std::array<uint8_t, kIndexRecordSize> bytes{};

  NodeView view() const { return NodeView{bytes.data()}; }
  int key_count() const { return view().key_count(); }
  int offset(int i) const { return view().offset(i); }
  int trailer_position() const { return view().trailer_position(); }
  int16_t first_pointer() const { return view().first_pointer(); }
  bool is_leaf() const { return view().is_leaf(); }
  std::string_view key(int i) const { return view().key(i); }
  int16_t pointer_after(int i) const { return view().pointer_after(i); }
  int16_t pointer_before(int i) const { return view().pointer_before(i); }
  int16_t left_link() const { return view().left_link(); }
  int16_t parent_link() const { return view().parent_link(); }
  int16_t right_link() const { return view().right_link(); }
  void set_first_pointer(int v) { put_i16(&bytes[key_count() + 2], v); }
  void set_left_link(int v) { put_i16(link_bytes(index_part::kLeftLinkAt), v); }
  void set_parent_link(int v) { put_i16(link_bytes(index_part::kParentLinkAt), v); }

  NodeSearch search(std::string_view k) const { return view().search(k); }
  NodeContents decode() const { return view().decode(); }

 private:
  uint8_t* link_bytes(int at) { return &bytes[trailer_position() - 1 + at]; }
};

// Checks that the image is a well-formed node whose pointers and links lie in 2 ..
// last_record: offsets in order and inside the 255 written positions, keys rising, a
// leaf's first pointer equal to minus its right link, no link to the node itself.
// Returns nullptr when it is, otherwise what is wrong.
const char* check_node_layout(NodeView node, int recno, int last_record);
inline const char* check_node_layout(const NodeImage& node, int recno, int last_record) {
  return check_node_layout(node.view(), recno, last_record);
}

// How the bytes after a rebuilt node's trailer are left.
enum class Filler { kBlanks, kKeep };

// Writes the node into image (an empty node when there are no entries). Returns false,
// leaving image unchanged, when it does not fit in the 255 written positions.
bool encode_node(const NodeContents& node, Filler filler, NodeImage* image);

// Changes of one entry made where the node's bytes lie, for a node that check_node_layout
// accepted: the entries after it and the trailer move within the record, the offsets
// shift, and the bytes after the trailer become blanks. The result is byte for byte what
// encode_node writes, with Filler::kBlanks, for the changed entries (a node without keys
// has no links to keep).
//
// Inserts (key, pointer) as entry slot (1 to key_count + 1), the first pointer kept.
// Returns false, leaving image unchanged, when the node would not fit in the 255
// written positions.
bool insert_node_entry(NodeImage* image, int slot, std::string_view key, int16_t pointer);
// Removes entry slot (1 to key_count); without its last entry the node is an empty one
// with the first pointer it had.
void erase_node_entry(NodeImage* image, int slot);

// The image of a free record whose successor on the free list is next.
NodeImage free_record_image(int next);

}  // namespace quillary
