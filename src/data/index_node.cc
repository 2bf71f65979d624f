// Node layout helpers of the index file: search, decoding, the load-time check and the
// rebuild of a node image (layout: index_node.h).
#include "data/index_node.h"

#include <algorithm>
#include <cstring>

namespace quillary {

NodeSearch NodeImage::search(std::string_view k) const {
  NodeSearch r;
  int lo = 1;
  int hi = key_count();
  while (hi >= lo) {
    const int mid = (lo + hi) / 2;
    const int c = compare_keys(k, key(mid));
    if (c == 0) {
      r.slot = mid;
      r.found = true;
      r.child = pointer_after(mid);
      return r;
    }
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  // Without a match, lo has passed the keys below k and stops at the first greater one. With keys
  // B, D, F and k = E, mid 2 moves lo to 3, mid 3 moves hi to 2, so slot is 3 and child is p2, the
  // pointer for keys from D up to F.
  r.slot = lo;
  r.child = key_count() == 0 ? first_pointer() : pointer_before(lo);
  return r;
}

NodeContents NodeImage::decode() const {
  NodeContents c;
  c.first_pointer = first_pointer();
  const int n = key_count();
  c.entries.reserve(n + 1);
  // The keys are copied out of the image, so the contents stay valid when the same image is
  // rebuilt from them. The reserve leaves room for one more entry.
  for (int i = 1; i <= n; ++i) c.entries.push_back({std::string(key(i)), pointer_after(i)});
  c.left_link = left_link();
  c.parent_link = parent_link();
  c.right_link = right_link();
  return c;
}

namespace {

bool link_in_range(int v, int last_record) {
  return v == 0 || (v >= 2 && v <= last_record);
}

}  // namespace

const char* check_node_layout(const NodeImage& node, int recno, int last_record) {
  using namespace index_part;
  const int n = node.key_count();
  if (n == 0) {
    if (node.offset(1) != 0) return "empty node with a trailer offset";
    if (node.first_pointer() > 0) return "internal node without keys";
    return nullptr;
  }
  // Every entry takes at least its 2-byte pointer, so n is bounded well below this.
  if (n + kFirstKey + kPointer * n + kTrailerEnd > kNodeWritten) return "key count out of range";
  if (node.offset(1) != n + kFirstKey) return "first key offset does not follow the offset table";
  for (int i = 1; i <= n; ++i) {
    // A gap of exactly 2 is an empty key. A smaller one would make the length in key() negative,
    // which becomes huge as size_t.
    if (node.offset(i + 1) < node.offset(i) + kPointer) return "key offsets out of order";
  }
  // The offsets are known to rise by now, so bounding the last one bounds them all, and the key
  // comparisons below stay inside the record.
  if (node.trailer_position() + kTrailerEnd > kNodeWritten) {
    return "trailer past the end of the node";
  }
  for (int i = 2; i <= n; ++i) {
    if (compare_keys(node.key(i - 1), node.key(i)) >= 0) return "keys out of order in the node";
  }
  const int p0 = node.first_pointer();
  if (p0 > 0) {
    // p0 is positive here, so the lower bound rejects just 1, the header record.
    if (p0 < 2 || p0 > last_record) return "first pointer out of range";
    for (int i = 1; i <= n; ++i) {
      const int p = node.pointer_after(i);
      if (p < 2 || p > last_record) return "child pointer out of range";
      if (p == recno) return "child pointer to the node itself";
    }
  } else {
    // For example, p0 = -7 needs right link 7, and 0 needs no right neighbour. A leaf's other
    // pointers are not tested, as they number data records, which last_record does not bound.
    if (!link_in_range(-p0, last_record)) return "first pointer out of range";
    if (-p0 != node.right_link()) return "leaf first pointer differs from its right link";
  }
  if (!link_in_range(node.left_link(), last_record) ||
      !link_in_range(node.right_link(), last_record)) {
    return "sibling link out of range";
  }
  if (node.left_link() == recno || node.right_link() == recno) return "sibling link to itself";
  return nullptr;
}

bool encode_node(const NodeContents& node, Filler filler, NodeImage* image) {
  using namespace index_part;
  const int n = static_cast<int>(node.entries.size());
  uint8_t* b = image->bytes.data();
  if (n == 0) {
    b[0] = 0;
    b[1] = 0;
    put_i16(&b[2], node.first_pointer);
    if (filler == Filler::kBlanks) std::memset(&b[4], ' ', kNodeWritten - 4);
    return true;
  }
  // Two 4-byte keys give 2 + 5 + 5 = 12, plus 6 for each entry, 24: key 1 is at position 7, key 2
  // at 13 and the trailer at 19 to 24.
  int used = n + kFirstKey + kTrailerEnd;  // the last position of the trailer
  for (const IndexEntry& e : node.entries) used += static_cast<int>(e.key.size()) + kPointer;
  // Tested before the first byte is written, so a refusal leaves the image as it was. It also
  // guarantees that each position stored below fits in one byte.
  if (n > kMaxKeys || used > kNodeWritten) return false;
  b[0] = static_cast<uint8_t>(n);
  int pos = n + kFirstKey;  // position of key 1
  // out and pos advance together: out is always the byte at position pos, one less as an array
  // index.
  uint8_t* out = &b[pos - 1];
  put_i16(&b[n + 2], node.first_pointer);
  for (int i = 0; i < n; ++i) {
    const IndexEntry& e = node.entries[i];
    b[i + 1] = static_cast<uint8_t>(pos);
    std::memcpy(out, e.key.data(), e.key.size());
    out += e.key.size();
    put_i16(out, e.pointer);
    out += kPointer;
    pos += static_cast<int>(e.key.size()) + kPointer;
  }
  b[n + 1] = static_cast<uint8_t>(pos);
  put_i16(out + kLeftLinkAt, node.left_link);
  put_i16(out + kParentLinkAt, node.parent_link);
  put_i16(out + kRightLinkAt, node.right_link);
  out += kTrailer;
  // Stops after position 255, so the last byte of the record keeps its value; the length is 0 when
  // the trailer ends exactly there.
  if (filler == Filler::kBlanks) std::memset(out, ' ', &b[kNodeWritten] - out);
  return true;
}

IndexHeader decode_index_header(const uint8_t* h) {
  using namespace index_header;
  auto text = [h](int at, int width) {
    return std::string(reinterpret_cast<const char*>(h + at), width);
  };
  IndexHeader header;
  header.signature_ok = true;
  for (int w = 0; w < 3; ++w) {
    if (get_i16(&h[kSignature + 2 * w]) != kSignatureWords[w]) header.signature_ok = false;
  }
  header.last_open_date = text(kLastOpenDate, kDateWidth);
  header.last_open_time = text(kLastOpenTime, kTimeWidth);
  header.created_date = text(kCreatedDate, kDateWidth);
  header.next_node = get_i16(&h[kNextNode]);
  header.free_head = get_i16(&h[kFreeHead]);
  for (int k = 0; k < kRootSlots; ++k) header.roots[k] = get_i16(&h[kRoots + 2 * k]);
  return header;
}

NodeImage free_record_image(int next) {
  NodeImage img;
  put_i16(&img.bytes[0], next);
  // Byte 0 is also where a node keeps its key count, so a free record whose successor is 7 would
  // read as a node of 7 keys. The free list, not the image, tells the two apart.
  std::memset(&img.bytes[2], ' ', kNodeWritten - 2);
  return img;
}

}  // namespace quillary
