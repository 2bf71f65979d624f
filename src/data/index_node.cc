// Node layout helpers of the index file: search, decoding, the load-time check and the
// rebuild of a node image (layout: index_node.h).
#include "data/index_node.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fast_path_checks.h"

namespace quillary {

namespace {

// With QUILLARY_CHECK_CACHES defined, the bytes of an edit made in place are checked
// against those the plain way makes: the node decoded, the entry changed in the decoded
// form, the node encoded again.
[[maybe_unused]] void check_edit(const NodeImage& before, const NodeImage& after, int slot,
                                 const IndexEntry* added) {
  NodeContents contents = before.decode();
  if (added != nullptr) {
    contents.entries.insert(contents.entries.begin() + (slot - 1), *added);
  } else {
    contents.entries.erase(contents.entries.begin() + (slot - 1));
  }
  NodeImage plain = before;
  if (!encode_node(contents, Filler::kBlanks, &plain) ||
      std::memcmp(plain.bytes.data(), after.bytes.data(), kNodeWritten) != 0) {
    std::fprintf(
        stderr,
        "quillary: checked fast path: the %s of entry %d in place differs from the node rebuilt\n",
        added != nullptr ? "insertion" : "removal", slot);
    std::abort();
  }
}

}  // namespace

NodeSearch NodeView::search(std::string_view k) const {
  NodeSearch r;
  int lo = 1;
  int hi = key_count();
  // The search key's first four bytes, taken once: most keys differ in them.
  const bool wide = k.size() >= 4;
  const uint32_t prefix = wide ? key_prefix4(k.data()) : 0;
  while (hi >= lo) {
    const int mid = (lo + hi) / 2;
    const int at = offset(mid);
    const auto length = static_cast<size_t>(offset(mid + 1) - at - index_part::kPointer);
    const char* const p = reinterpret_cast<const char*>(&bytes[at - 1]);
    int c;
    if (wide && length >= 4) {
      const uint32_t x = key_prefix4(p);
      c = prefix < x ? -1 : prefix > x ? 1 : compare_keys(k.substr(4), {p + 4, length - 4});
    } else {
      c = compare_keys(k, {p, length});
    }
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
  r.slot = lo;
  r.child = key_count() == 0 ? first_pointer() : pointer_before(lo);
  return r;
}

NodeContents NodeView::decode() const {
  NodeContents c;
  c.first_pointer = first_pointer();
  const int n = key_count();
  c.entries.reserve(n + 1);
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

const char* check_node_layout(NodeView node, int recno, int last_record) {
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
    if (node.offset(i + 1) < node.offset(i) + kPointer) return "key offsets out of order";
  }
  if (node.trailer_position() + kTrailerEnd > kNodeWritten) {
    return "trailer past the end of the node";
  }
  for (int i = 2; i <= n; ++i) {
    if (compare_keys(node.key(i - 1), node.key(i)) >= 0) return "keys out of order in the node";
  }
  const int p0 = node.first_pointer();
  if (p0 > 0) {
    if (p0 < 2 || p0 > last_record) return "first pointer out of range";
    for (int i = 1; i <= n; ++i) {
      const int p = node.pointer_after(i);
      if (p < 2 || p > last_record) return "child pointer out of range";
      if (p == recno) return "child pointer to the node itself";
    }
  } else {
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

namespace {

bool insert_in_place(uint8_t* const b, int slot, std::string_view key, int16_t pointer) {
  using namespace index_part;
  const int n = b[0];
  const int length = static_cast<int>(key.size());
  const int grow = length + kPointer;  // the entry's bytes beside its offset
  if (n == 0) {
    // The first entry: key 1 right after the offsets and the first pointer, no links.
    const int first = 1 + kFirstKey;
    const int trailer = first + grow;
    if (trailer + kTrailerEnd > kNodeWritten) return false;
    const int16_t p0 = get_i16(&b[2]);
    b[0] = 1;
    b[1] = static_cast<uint8_t>(first);
    b[2] = static_cast<uint8_t>(trailer);
    put_i16(&b[3], p0);
    std::memcpy(&b[first - 1], key.data(), key.size());
    put_i16(&b[first - 1 + length], pointer);
    std::memset(&b[trailer - 1], 0, kTrailer);
    std::memset(&b[trailer - 1 + kTrailer], ' ', kNodeWritten - (trailer - 1 + kTrailer));
    return true;
  }
  const int trailer = b[n + 1];
  const int new_trailer = trailer + kOffset + grow;
  if (n + 1 > kMaxKeys || new_trailer + kTrailerEnd > kNodeWritten) return false;
  // Position of the entry's key: that of the key it goes before (the trailer's at the end).
  const int at = b[slot];
  // The entries from slot on and the trailer move past the new offset and entry; the
  // first pointer and the entries before slot past the new offset only. The offsets,
  // which neither move touches, are shifted after.
  std::memmove(&b[at - 1 + kOffset + grow], &b[at - 1],
               static_cast<size_t>(trailer - at + kTrailer));
  std::memmove(&b[n + 3], &b[n + 2], static_cast<size_t>(at - 1 - (n + 2)));
  std::memcpy(&b[at], key.data(), key.size());
  put_i16(&b[at + length], pointer);
  for (int i = n + 1; i >= slot; --i) b[i + 1] = static_cast<uint8_t>(b[i] + kOffset + grow);
  b[slot] = static_cast<uint8_t>(at + kOffset);
  for (int i = 1; i < slot; ++i) ++b[i];
  b[0] = static_cast<uint8_t>(n + 1);
  const int end = new_trailer - 1 + kTrailer;  // the byte after the trailer
  std::memset(&b[end], ' ', static_cast<size_t>(kNodeWritten - end));
  return true;
}

void erase_in_place(uint8_t* const b, int slot) {
  using namespace index_part;
  const int n = b[0];
  if (n == 1) {
    const int16_t p0 = get_i16(&b[3]);
    b[0] = 0;
    b[1] = 0;
    put_i16(&b[2], p0);
    std::memset(&b[4], ' ', kNodeWritten - 4);
    return;
  }
  const int at = b[slot];
  const int gone = b[slot + 1] - at;  // the entry's key and pointer
  const int trailer = b[n + 1];
  // The new offsets first (each from the old one after it), then the first pointer and
  // the entries before slot move back over the offset that goes, and the entries after
  // slot and the trailer over that offset and the entry.
  for (int i = 1; i < slot; ++i) --b[i];
  for (int i = slot; i <= n; ++i) b[i] = static_cast<uint8_t>(b[i + 1] - kOffset - gone);
  std::memmove(&b[n + 1], &b[n + 2], static_cast<size_t>(at - 1 - (n + 2)));
  std::memmove(&b[at - 1 - kOffset], &b[at - 1 + gone],
               static_cast<size_t>(trailer - at - gone + kTrailer));
  b[0] = static_cast<uint8_t>(n - 1);
  const int end = trailer - kOffset - gone - 1 + kTrailer;
  std::memset(&b[end], ' ', static_cast<size_t>(kNodeWritten - end));
}

}  // namespace

bool insert_node_entry(NodeImage* image, int slot, std::string_view key, int16_t pointer) {
  if constexpr (kCheckFastPaths) {
    const NodeImage before = *image;
    if (!insert_in_place(image->bytes.data(), slot, key, pointer)) return false;
    const IndexEntry added{std::string(key), pointer};
    check_edit(before, *image, slot, &added);
    return true;
  }
  return insert_in_place(image->bytes.data(), slot, key, pointer);
}

void erase_node_entry(NodeImage* image, int slot) {
  if constexpr (kCheckFastPaths) {
    const NodeImage before = *image;
    erase_in_place(image->bytes.data(), slot);
    check_edit(before, *image, slot, nullptr);
    return;
  }
  erase_in_place(image->bytes.data(), slot);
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
