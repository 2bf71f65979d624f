// KeyedIndex: commands, header handling, descent and walking, insertion with splits and
// deletion with merges. Every change is written at once: each rebuilt node right after
// it is built, the header after each allocation, freeing and root change.
//
// Removal of nodes that run empty. A non-root leaf that loses its last key, and a
// non-root internal node that loses its only key, are merged into a neighbour whatever
// its size: the empty node adds no entries, so the merge always fits. With a left
// neighbour the empty node is absorbed (its parent entry, keyed by its former first key,
// goes); the leftmost node of a level instead absorbs its right neighbour, so the
// leftmost node of every level stays where the first pointers expect it. The level above
// is then handled like any other absorbed node. So no empty node other than an empty
// root leaf ever stays in the tree.
#include "data/keyed_index.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/errors.h"

namespace quillary {

namespace {

// Whether two neighbour nodes of these sizes (trailer positions) merge under limit.
bool merge_fits(int left_size, int right_size, int limit) {
  return left_size + right_size - index_limit::kMergeMargin <= limit;
}

// The slot at which key goes into entries (the first entry with a greater key).
size_t insertion_slot(const std::vector<IndexEntry>& entries, const std::string& key) {
  size_t i = 0;
  while (i < entries.size() && compare_keys(entries[i].key, key) < 0) ++i;
  return i;
}

}  // namespace

void KeyedIndex::index_request() {
  index_status = 0;
  // Every command is one letter; anything else is unknown.
  const char command = index_command.size() == 1 ? index_command[0] : '\0';
  if (!header_loaded_ && command == 'C') {
    close_unloaded();
    return;
  }
  if (!header_loaded_) load_header();
  switch (command) {
    case 'G':
      if (!find_in_last_leaf(search_key)) find(search_key, true);
      break;
    case 'I':
      refuse_if_read_only();
      insert();
      break;
    case 'D':
      refuse_if_read_only();
      remove();
      break;
    case 'N':
      next();
      break;
    case 'P':
      previous();
      break;
    case 'F':
      edge(false);
      break;
    case 'L':
      edge(true);
      break;
    case 'C':
      file_.close();
      reset();
      break;
    default:
      index_status = 2;
  }
}

void KeyedIndex::refuse_if_read_only() const {
  if (read_only_) {
    throw DeviceError{error_code::kDeviceIo, file_.name() + ": index opened for reading only"};
  }
}

void KeyedIndex::damaged(const std::string& what, int recno) const {
  throw DeviceError{error_code::kDeviceIo, file_.name() + ": damaged index at record " +
                                               std::to_string(recno) + ": " + what};
}

// ---------------------------------------------------------------------------------------
// Header

void KeyedIndex::load_header() {
  using namespace index_header;
  uint8_t* h = header_.data();
  file_.read(1, h);
  IndexHeader header = decode_index_header(h);
  if (const char* bad = file_set_damage(header.signature_ok)) damaged(bad, 1);
  if (!header.signature_ok) {
    put_i16(&h[kNextNode], 2);
    put_i16(&h[kFreeHead], 0);
    put_text(&h[kCreatedDate], clock_.date(), kDateWidth);
    std::memset(&h[kRoots], 0, 2 * kRootSlots);
    for (int w = 0; w < 3; ++w) put_i16(&h[kSignature + 2 * w], kSignatureWords[w]);
    header = decode_index_header(h);
  }
  const int next = header.next_node;
  const int free = header.free_head;
  const int root = header.root();
  if (next < 2) damaged("next_node out of range", 1);
  if (free != 0 && (free < 2 || free >= next)) damaged("free_head out of range", 1);
  if (root != 0 && (root < 2 || root >= next)) damaged("root out of range", 1);
  put_text(&h[kLastOpenDate], clock_.date(), kDateWidth);
  put_text(&h[kLastOpenTime], clock_.time(), kTimeWidth);
  if (!read_only_) file_.write(1, h, kSize);
  next_node_ = next;
  free_head_ = free;
  roots_ = header.roots;
  if (++descent_epoch_ == 0) {  // after 2^32 loads: the old epochs' slots go
    if (descents_) std::fill_n(descents_.get(), size_t{1} << kDescentSlotBits, Descent{});
    descent_epoch_ = 1;
  }
  header_loaded_ = true;
  cursor_leaf_ = 0;
  node_recno_ = 0;
  memory_recno_ = 0;
}

const char* KeyedIndex::file_set_damage(bool signature_ok) {
  // An index without nodes beside master records, or nodes without the signature: the
  // entries are lost, and only a rebuild from the master file brings them back.
  const bool holds_nodes = file_.length_bytes() > kIndexNodeSize;
  const bool master_has_records = master_ != nullptr && master_->is_open() &&
                                  master_->length_bytes() > master_->record_length();
  if (!holds_nodes && master_has_records) return "no nodes beside a master file with records";
  if (!signature_ok && holds_nodes) return "no signature over a file with nodes";
  return nullptr;
}

void KeyedIndex::close_unloaded() {
  // A function that never used the index closes it without the header stamp when the
  // header load would find it damaged: the file stays as it is.
  uint8_t h[index_header::kSize];
  file_.read(1, h);
  if (file_set_damage(decode_index_header(h).signature_ok) == nullptr) load_header();
  file_.close();
  reset();
}

void KeyedIndex::write_header() {
  using namespace index_header;
  uint8_t* h = header_.data();
  put_i16(&h[kNextNode], next_node_);
  put_i16(&h[kFreeHead], free_head_);
  for (int k = 0; k < kRootSlots; ++k) put_i16(&h[kRoots + 2 * k], roots_[k]);
  finger_leaf_ = 0;
  file_.write(1, h, kSize);
}

// ---------------------------------------------------------------------------------------
// Record access

bool KeyedIndex::layout_checked(int recno, const uint8_t* bytes, uint64_t stamp) const {
  if (static_cast<size_t>(recno) >= checked_.size()) return false;
  const CheckedNode& c = checked_[static_cast<size_t>(recno)];
  if (c.last_record == 0 || c.last_record > next_node_ - 1) return false;
  if (stamp != 0) return c.stamp == stamp;
  return c.image && std::memcmp(c.image->bytes.data(), bytes, kIndexRecordSize) == 0;
}

void KeyedIndex::remember_checked(int recno, const uint8_t* bytes, uint64_t stamp) {
  if (static_cast<size_t>(recno) >= checked_.size()) {
    checked_.resize(static_cast<size_t>(recno) + 1);
  }
  CheckedNode& c = checked_[static_cast<size_t>(recno)];
  c.last_record = next_node_ - 1;
  c.stamp = stamp;
  if (stamp != 0) {
    c.image.reset();
    return;
  }
  if (!c.image) c.image = std::make_unique<NodeImage>();
  std::memcpy(c.image->bytes.data(), bytes, kIndexRecordSize);
}

void KeyedIndex::view_node(int recno) {
  if (recno < 2 || recno >= next_node_) damaged("pointer outside the node records", recno);
  node_recno_ = 0;
  const uint8_t* bytes = file_.view(recno, scratch_.bytes.data());
  const uint64_t stamp = file_.stamp(recno);
  if (!layout_checked(recno, bytes, stamp)) {
    if (const char* bad = check_node_layout(NodeView{bytes}, recno, next_node_ - 1)) {
      damaged(bad, recno);
    }
    remember_checked(recno, bytes, stamp);
  }
  node_.bytes = bytes;
  node_recno_ = recno;
  node_stamp_ = stamp;
}

void KeyedIndex::hold_node() {
  std::memcpy(memory_.bytes.data(), node_.bytes, kIndexRecordSize);
  memory_recno_ = node_recno_;
  memory_stamp_ = node_stamp_;
}

void KeyedIndex::hold_leaf(int recno) {
  if (memory_current(recno)) {
    node_recno_ = recno;
    return;
  }
  view_node(recno);
  hold_node();
}

void KeyedIndex::read_node(int recno, NodeImage* image) {
  view_node(recno);
  std::memcpy(image->bytes.data(), node_.bytes, kIndexRecordSize);
}

KeyedIndex::Node KeyedIndex::read_decoded(int recno) {
  Node node;
  node.recno = recno;
  read_node(recno, &node.image);
  node.contents = node.image.decode();
  return node;
}

void KeyedIndex::write_node(int recno, const NodeImage& image) {
  finger_leaf_ = 0;
  if (memory_recno_ == recno) memory_recno_ = 0;
  file_.write(recno, image.bytes.data(), kNodeWritten);
}

void KeyedIndex::write_contents(Node& node, Filler filler) {
  if (!encode_node(node.contents, filler, &node.image)) damaged("node overflow", node.recno);
  write_node(node.recno, node.image);
}

void KeyedIndex::check_child(const NodeView& node, int recno, int parent) const {
  if (node.key_count() == 0) damaged("empty node below the root", recno);
  if (node.parent_link() != parent) damaged("parent link differs from the path", recno);
}

KeyedIndex::Node KeyedIndex::read_neighbour(int recno, bool leaf) {
  Node node = read_decoded(recno);
  if (node.image.key_count() == 0) damaged("empty neighbour", recno);
  if (node.image.is_leaf() != leaf) damaged("neighbour on another level", recno);
  return node;
}

int KeyedIndex::allocate_node() {
  int recno;
  if (free_head_ > 0) {
    recno = free_head_;
    uint8_t buf[kIndexRecordSize];
    file_.read(recno, buf);
    const int next = get_i16(buf);
    if (next != 0 && (next < 2 || next >= next_node_ || next == recno)) {
      damaged("free list link out of range", recno);
    }
    free_head_ = next;
  } else {
    if (next_node_ >= kMaxRecordNumber) {
      throw DeviceError{error_code::kDiskFull, file_.name() + ": index full"};
    }
    recno = next_node_++;
  }
  if (node_recno_ == recno) node_recno_ = 0;
  if (memory_recno_ == recno) memory_recno_ = 0;
  write_header();
  return recno;
}

void KeyedIndex::free_node(int recno) {
  if (node_recno_ == recno) node_recno_ = 0;
  if (memory_recno_ == recno) memory_recno_ = 0;
  finger_leaf_ = 0;
  const NodeImage img = free_record_image(free_head_);
  file_.write(recno, img.bytes.data(), kNodeWritten);
  free_head_ = recno;
  write_header();
}

void KeyedIndex::set_parent(int child, int parent) {
  NodeImage img;
  read_node(child, &img);
  if (img.key_count() == 0) damaged("empty node below the root", child);
  img.set_parent_link(parent);
  write_node(child, img);
}

// ---------------------------------------------------------------------------------------
// Find, first, last, next, previous

void KeyedIndex::create_root() {
  const int recno = allocate_node();
  roots_[0] = recno;
  write_header();
  // A record inside the file may hold an old node (a header made anew over an old
  // file) or a free record: make it the empty leaf that a record past the end reads as.
  if (static_cast<off_t>(recno - 1) * kIndexRecordSize < file_.length_bytes()) {
    NodeImage empty;
    encode_node(NodeContents{}, Filler::kBlanks, &empty);
    write_node(recno, empty);
  }
}

KeyedIndex::Descent* KeyedIndex::descent_slot(std::string_view key, uint64_t* packed) {
  if (key.size() > sizeof(uint64_t)) return nullptr;
  uint64_t k = 0;
  std::memcpy(&k, key.data(), key.size());
  *packed = k;
  if (!descents_) descents_ = std::make_unique<Descent[]>(size_t{1} << kDescentSlotBits);
  const uint64_t h = (k + key.size()) * 0x9E3779B97F4A7C15u;
  return &descents_[h >> (64 - kDescentSlotBits)];
}

bool KeyedIndex::descent_holds(const Descent& slot, std::string_view key, uint64_t packed) const {
  if (slot.epoch != descent_epoch_ || slot.key != packed || slot.key_length != key.size() ||
      slot.nodes[0] != roots_[0]) {
    return false;
  }
  for (int i = 0; i < slot.levels; ++i) {
    if (file_.stamp(slot.nodes[i]) != slot.stamps[i]) return false;
  }
  return true;
}

void KeyedIndex::find(std::string_view key, bool remember) {
  index_found = 0;
  if (roots_[0] == 0) {
    if (read_only_) {  // nothing to find, and no root is built
      cursor_leaf_ = 0;
      return;
    }
    create_root();
  }
  int recno = roots_[0];
  int depth = 0;
  uint64_t packed = 0;
  Descent* const memo = remember ? descent_slot(key, &packed) : nullptr;
  if (memo != nullptr && descent_holds(*memo, key, packed)) {
    // The internal levels as the descent would go through them again.
    depth = memo->levels;
    for (int i = 0; i < depth; ++i) {
      path_node_[i] = memo->nodes[i];
      path_slot_[i] = memo->slots[i];
    }
    recno = memo->nodes[depth];
    remember = false;
  }
  std::array<uint64_t, kDescentLevels> stamps;
  NodeSearch r;
  // Each level is searched in its view: the leaf stays the node last looked at.
  for (;; ++depth) {
    if (depth >= kMaxIndexDepth) damaged("search path deeper than 16 levels", recno);
    view_node(recno);
    if (depth > 0) check_child(node_, recno, path_node_[depth - 1]);
    r = node_.search(key);
    path_node_[depth] = recno;
    path_slot_[depth] = r.slot;
    path_depth_ = depth;
    if (node_.is_leaf()) break;
    if (depth < kDescentLevels) stamps[depth] = node_stamp_;
    recno = r.child;
  }
  if (remember && memo != nullptr && depth >= 1 && depth <= kDescentLevels) {
    bool stamped = true;
    for (int i = 0; i < depth; ++i) stamped = stamped && stamps[i] != 0;
    if (stamped) {
      memo->key = packed;
      memo->epoch = descent_epoch_;
      memo->key_length = static_cast<uint8_t>(key.size());
      memo->levels = static_cast<uint8_t>(depth);
      for (int i = 0; i < depth; ++i) {
        memo->slots[i] = static_cast<uint8_t>(path_slot_[i]);
        memo->nodes[i] = static_cast<int16_t>(path_node_[i]);
        memo->stamps[i] = stamps[i];
      }
      memo->nodes[depth] = static_cast<int16_t>(recno);
    }
  }
  hold_node();
  cursor_leaf_ = recno;
  cursor_slot_ = r.slot;
  finger_leaf_ = recno;
  if (r.found) {
    index_found = 1;
    entry_recno = r.child;
    assign_key(found_key, memory_.key(r.slot));
  }
}

bool KeyedIndex::continues_leaf_chain(const NodeView& node, int from,
                                      const std::string_view* last) {
  return node.key_count() > 0 && node.is_leaf() && node.left_link() == from &&
         (last == nullptr || compare_keys(node.key(1), *last) > 0);
}

bool KeyedIndex::spans(const NodeView& node, std::string_view key) {
  const int n = node.key_count();
  return n > 0 && compare_keys(key, node.key(1)) >= 0 && compare_keys(key, node.key(n)) <= 0;
}

bool KeyedIndex::finger_to_right_neighbour(std::string_view key) {
  // Only from a cursor at the end of the leaf: a key past the leaf elsewhere is
  // anywhere, and the neighbour read would only come on top of the descent.
  const int n = memory_.key_count();
  if (n == 0 || cursor_leaf_ != finger_leaf_ || cursor_slot_ < n) return false;
  const std::string_view last = memory_.key(n);
  if (compare_keys(key, last) <= 0) return false;
  const int right = memory_.right_link();
  if (right < 2 || right >= next_node_) return false;
  const int from = finger_leaf_;
  view_node(right);
  if (!continues_leaf_chain(node_, from, &last) || !spans(node_, key)) return false;
  hold_node();
  finger_leaf_ = right;
  return true;
}

bool KeyedIndex::find_in_last_leaf(std::string_view key) {
  if (finger_leaf_ == 0 || node_recno_ != finger_leaf_) return false;
  hold_leaf(finger_leaf_);
  NodeSearch r;
  const int after = cursor_leaf_ == finger_leaf_ ? cursor_slot_ + 1 : 0;
  if (after >= 1 && after <= memory_.key_count() && same_key(memory_.key(after), key)) {
    // The entry right after the cursor, as a walk that looks up its next keys asks: a
    // checked leaf's keys rise, so the search would stop on it.
    r = {after, true, memory_.pointer_after(after)};
  } else {
    if (!spans(memory_.view(), key) && !finger_to_right_neighbour(key)) return false;
    r = memory_.view().search(key);
  }
  const NodeView node = memory_.view();
  index_found = 0;
  cursor_leaf_ = finger_leaf_;
  cursor_slot_ = r.slot;
  if (r.found) {
    index_found = 1;
    entry_recno = r.child;
    assign_key(found_key, node.key(r.slot));
  }
  return true;
}

int KeyedIndex::recno_ahead(int k) const {
  if (cursor_leaf_ == 0 || !memory_current(cursor_leaf_)) return 0;
  // In long: k may be any int.
  const long slot = static_cast<long>(cursor_slot_) + k;
  if (slot < 1 || slot > memory_.key_count()) return 0;
  return memory_.pointer_after(static_cast<int>(slot));
}

void KeyedIndex::edge(bool last) {
  index_found = 1;
  if (roots_[0] == 0) {
    index_found = 0;
    return;
  }
  int recno = roots_[0];
  int parent = 0;
  const NodeView& node = node_;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxIndexDepth) damaged("search path deeper than 16 levels", recno);
    view_node(recno);
    if (depth > 0) check_child(node, recno, parent);
    if (node.is_leaf()) break;
    parent = recno;
    recno = last ? node.pointer_after(node.key_count()) : node.first_pointer();
  }
  hold_node();
  const int n = memory_.key_count();
  if (n == 0) {
    index_found = 0;
    return;
  }
  cursor_leaf_ = recno;
  cursor_slot_ = last ? n : 1;
  finger_leaf_ = recno;
  reach_slot(cursor_slot_);
}

void KeyedIndex::next() {
  if (cursor_leaf_ == 0) {
    index_found = 0;
    return;
  }
  hold_leaf(cursor_leaf_);
  const int n = memory_.key_count();
  if (cursor_slot_ + 1 <= n) {
    ++cursor_slot_;
  } else {
    const int right = memory_.right_link();
    if (right == 0) {
      index_found = 0;
      return;
    }
    const std::string_view last = n > 0 ? memory_.key(n) : std::string_view();
    const int from = cursor_leaf_;
    view_node(right);
    if (!continues_leaf_chain(node_, from, n > 0 ? &last : nullptr)) {
      damaged("leaf chain broken", right);
    }
    hold_node();
    cursor_leaf_ = right;
    cursor_slot_ = 1;
    finger_leaf_ = right;
  }
  reach_slot(cursor_slot_);
}

void KeyedIndex::previous() {
  if (cursor_leaf_ == 0) {
    index_found = 0;
    found_key.clear();
    return;
  }
  hold_leaf(cursor_leaf_);
  const int n = memory_.key_count();
  const int slot = std::min(cursor_slot_, n + 1);
  if (slot - 1 >= 1) {
    cursor_slot_ = slot - 1;
  } else {
    const int left = memory_.left_link();
    if (left == 0) {
      index_found = 0;
      found_key.clear();
      return;
    }
    const std::string_view first = n > 0 ? memory_.key(1) : std::string_view();
    const int from = cursor_leaf_;
    view_node(left);
    const NodeView& node = node_;
    const int ln = node.key_count();
    if (ln == 0 || !node.is_leaf() || node.right_link() != from ||
        (n > 0 && compare_keys(node.key(ln), first) >= 0)) {
      damaged("leaf chain broken", left);
    }
    hold_node();
    cursor_leaf_ = left;
    cursor_slot_ = ln;
    finger_leaf_ = left;
  }
  reach_slot(cursor_slot_);
}

// ---------------------------------------------------------------------------------------
// Insert

void KeyedIndex::insert() {
  const std::string key = entry_key;
  const int16_t recno = entry_recno;
  if (key.size() > static_cast<size_t>(kMaxIndexKeyLength)) {
    throw std::invalid_argument("index key longer than 15 bytes");
  }
  search_key = key;
  find(key);
  cursor_leaf_ = 0;
  if (index_found) return;

  int level = path_depth_;
  Node node;
  node.recno = path_node_[level];
  node.image = memory_;  // the leaf the find reached
  node.contents = node.image.decode();
  if (node.contents.entries.empty()) node.contents = NodeContents{};
  int slot = path_slot_[level];
  IndexEntry entry{key, recno};
  for (;;) {
    const int margin =
        node.image.is_leaf() ? index_limit::kLeafInsertMargin : index_limit::kInternalInsertMargin;
    const int after = node.image.trailer_position() + static_cast<int>(entry.key.size()) + margin;
    if (after <= index_limit::kFill) {
      node.contents.entries.insert(node.contents.entries.begin() + (slot - 1), entry);
      write_contents(node, Filler::kBlanks);
      return;
    }
    int right = 0;
    const std::string separator = split_node(node, entry, &right);
    if (level == 0) {
      new_root(node.recno, separator, right);
      return;
    }
    --level;
    node = read_decoded(path_node_[level]);
    slot = path_slot_[level];
    entry = IndexEntry{separator, static_cast<int16_t>(right)};
  }
}

std::string KeyedIndex::split_node(Node& node, IndexEntry entry, int* right_recno) {
  const int r = allocate_node();
  NodeContents& left = node.contents;
  const int n = static_cast<int>(left.entries.size());
  int split = n + 1;
  for (int s = 1; s <= n; ++s) {
    if (node.image.offset(s) > index_limit::kHalf) {
      split = s;
      break;
    }
  }
  if (split < 2 || split > n) damaged("node cannot be split", node.recno);
  const std::string separator = left.entries[split - 1].key;
  const bool leaf = left.is_leaf();
  const int old_right = left.right_link;

  Node right;
  right.recno = r;
  right.contents.entries.assign(left.entries.begin() + (split - 1), left.entries.end());
  right.contents.first_pointer = left.first_pointer;
  right.contents.left_link = static_cast<int16_t>(node.recno);
  right.contents.parent_link = left.parent_link;
  right.contents.right_link = left.right_link;
  left.entries.resize(split - 1);
  if (leaf) left.first_pointer = static_cast<int16_t>(-r);
  left.right_link = static_cast<int16_t>(r);

  const bool goes_left = compare_keys(entry.key, separator) < 0;
  std::vector<IndexEntry>& target = goes_left ? left.entries : right.contents.entries;
  target.insert(target.begin() + insertion_slot(target, entry.key), entry);

  write_contents(node, goes_left ? Filler::kBlanks : Filler::kKeep);
  write_contents(right, Filler::kBlanks);
  if (!leaf) {
    for (const IndexEntry& e : right.contents.entries) set_parent(e.pointer, r);
  }
  if (old_right != 0) {
    NodeImage b;
    read_node(old_right, &b);
    if (b.key_count() == 0) damaged("empty neighbour", old_right);
    b.set_left_link(r);
    write_node(old_right, b);
  }
  *right_recno = r;
  return separator;
}

void KeyedIndex::new_root(int old_root, const std::string& separator, int right) {
  Node root;
  root.recno = allocate_node();
  roots_[0] = root.recno;
  write_header();
  root.contents.first_pointer = static_cast<int16_t>(old_root);
  root.contents.entries.push_back({separator, static_cast<int16_t>(right)});
  write_contents(root, Filler::kBlanks);
  set_parent(old_root, root.recno);
  set_parent(right, root.recno);
}

// ---------------------------------------------------------------------------------------
// Delete

void KeyedIndex::remove() {
  const std::string key = entry_key;
  search_key = key;
  find(key);
  cursor_leaf_ = 0;
  if (!index_found) return;

  const int level = path_depth_;
  Node leaf;
  leaf.recno = path_node_[level];
  leaf.image = memory_;
  leaf.contents = leaf.image.decode();
  const int slot = path_slot_[level];
  NodeContents& c = leaf.contents;
  c.entries.erase(c.entries.begin() + (slot - 1));
  write_contents(leaf, Filler::kBlanks);  // the decoded trailer stays in c
  if (leaf.recno == roots_[0]) return;

  if (c.entries.empty()) {
    if (c.left_link != 0) {
      Node left = read_neighbour(c.left_link, true);
      Absorbed a = merge_nodes(left, leaf, c.first_pointer);
      a.first_key = key;
      remove_absorbed(std::move(left), std::move(a), level);
    } else {
      if (c.right_link == 0) damaged("leaf below the root without neighbours", leaf.recno);
      Node right = read_neighbour(c.right_link, true);
      Absorbed a = merge_nodes(leaf, right, right.contents.first_pointer);
      remove_absorbed(std::move(leaf), std::move(a), level);
    }
    return;
  }
  if (slot == 1 && c.left_link != 0) {
    replace_separator(key, c.entries[0].key, c.parent_link, level);
  }
  const int size = leaf.image.trailer_position();
  if (size > index_limit::kHalf) return;
  if (c.right_link != 0) {
    Node right = read_neighbour(c.right_link, true);
    if (merge_fits(size, right.image.trailer_position(), index_limit::kLeafMerge)) {
      Absorbed a = merge_nodes(leaf, right, right.contents.first_pointer);
      remove_absorbed(std::move(leaf), std::move(a), level);
      return;
    }
  }
  if (c.left_link != 0) {
    Node left = read_neighbour(c.left_link, true);
    if (merge_fits(left.image.trailer_position(), size, index_limit::kLeafMerge)) {
      Absorbed a = merge_nodes(left, leaf, c.first_pointer);
      remove_absorbed(std::move(left), std::move(a), level);
    }
  }
}

KeyedIndex::Absorbed KeyedIndex::merge_nodes(Node& left, Node& right, int16_t first_pointer) {
  Absorbed a;
  a.recno = right.recno;
  if (!right.contents.entries.empty()) a.first_key = right.contents.entries[0].key;
  a.parent = right.contents.parent_link;
  a.survivor_count = static_cast<int>(left.contents.entries.size());
  std::vector<IndexEntry>& entries = left.contents.entries;
  entries.insert(entries.end(), right.contents.entries.begin(), right.contents.entries.end());
  left.contents.first_pointer = first_pointer;
  left.contents.right_link = right.contents.right_link;
  write_contents(left, Filler::kKeep);
  if (const int b = right.contents.right_link; b != 0) {
    NodeImage img;
    read_node(b, &img);
    if (img.key_count() == 0) damaged("empty neighbour", b);
    img.set_left_link(left.recno);
    write_node(b, img);
  }
  return a;
}

void KeyedIndex::remove_absorbed(Node survivor, Absorbed absorbed, int level) {
  for (int round = 0;; ++round) {
    if (round >= kMaxIndexDepth || level <= 0) damaged("merge above the root", absorbed.recno);
    if (!survivor.contents.is_leaf()) {
      const auto& entries = survivor.contents.entries;
      for (size_t i = absorbed.survivor_count; i < entries.size(); ++i) {
        set_parent(entries[i].pointer, survivor.recno);
      }
    }
    free_node(absorbed.recno);

    Node parent = read_decoded(absorbed.parent);
    if (parent.image.is_leaf()) damaged("parent is a leaf", parent.recno);
    const bool is_root = parent.recno == roots_[0];
    if (is_root && parent.contents.entries.size() == 1) {
      roots_[0] = survivor.recno;
      write_header();
      free_node(parent.recno);
      return;
    }
    const NodeSearch s = parent.image.search(absorbed.first_key);
    if (!s.found) return;
    NodeContents& c = parent.contents;
    c.entries.erase(c.entries.begin() + (s.slot - 1));
    --level;

    Node next_survivor;
    Absorbed next;
    if (c.entries.empty()) {
      absorb_empty_internal(parent, absorbed.first_key, &next_survivor, &next);
    } else {
      write_contents(parent, Filler::kBlanks);
      if (is_root) return;
      if (s.slot == 1 && c.left_link != 0) {
        replace_separator(absorbed.first_key, c.entries[0].key, c.parent_link, level);
      }
      if (parent.image.trailer_position() > index_limit::kHalf) return;
      if (!merge_internal(parent, &next_survivor, &next)) return;
    }
    survivor = std::move(next_survivor);
    absorbed = std::move(next);
  }
}

void KeyedIndex::absorb_empty_internal(Node& node, const std::string& first_key, Node* survivor,
                                       Absorbed* absorbed) {
  // A node below the root that lost its only key leaves the tree (see the top).
  const NodeContents& c = node.contents;
  if (c.left_link != 0) {
    *survivor = read_neighbour(c.left_link, false);
    *absorbed = merge_nodes(*survivor, node, survivor->contents.first_pointer);
    absorbed->first_key = first_key;
    return;
  }
  if (c.right_link == 0) damaged("node below the root without neighbours", node.recno);
  Node right = read_neighbour(c.right_link, false);
  *absorbed = merge_nodes(node, right, c.first_pointer);
  *survivor = std::move(node);
}

bool KeyedIndex::merge_internal(Node& node, Node* survivor, Absorbed* absorbed) {
  const NodeContents& c = node.contents;
  const int size = node.image.trailer_position();
  if (c.right_link != 0) {
    Node right = read_neighbour(c.right_link, false);
    if (merge_fits(size, right.image.trailer_position(), index_limit::kInternalMerge)) {
      *absorbed = merge_nodes(node, right, right.contents.first_pointer);
      *survivor = std::move(node);
      return true;
    }
  }
  if (c.left_link != 0) {
    Node left = read_neighbour(c.left_link, false);
    if (merge_fits(left.image.trailer_position(), size, index_limit::kInternalMerge)) {
      *absorbed = merge_nodes(left, node, left.contents.first_pointer);
      *survivor = std::move(left);
      return true;
    }
  }
  return false;
}

void KeyedIndex::replace_separator(const std::string& old_key, const std::string& new_key,
                                   int parent, int level) {
  int counter = level;
  for (;;) {
    --counter;
    if (counter < 0) damaged("separator above the root", parent);
    NodeImage img;
    read_node(parent, &img);
    if (img.is_leaf()) damaged("parent is a leaf", parent);
    const NodeSearch s = img.search(old_key);
    if (!s.found) damaged("separator missing from the parent", parent);
    const int n = img.key_count();
    const int j = s.slot;
    const int start = img.offset(j) - 1;                           // byte index of key j
    const int end = img.offset(j + 1) - 1 - index_part::kPointer;  // of the pointer after it
    const int delta = static_cast<int>(new_key.size()) - (end - start);
    if (img.trailer_position() + delta + index_part::kTrailerEnd > kNodeWritten) {
      damaged("separator does not fit", parent);
    }
    NodeImage out = img;
    std::memcpy(&out.bytes[start], new_key.data(), new_key.size());
    const int tail = kNodeWritten - std::max(end, end + delta);
    std::memcpy(&out.bytes[end + delta], &img.bytes[end], tail);
    if (delta < 0) std::memset(&out.bytes[kNodeWritten + delta], ' ', -delta);
    for (int i = j + 1; i <= n + 1; ++i) out.bytes[i] = static_cast<uint8_t>(img.offset(i) + delta);
    write_node(parent, out);
    if (j > 1 || img.left_link() == 0 || counter <= 0) return;
    parent = img.parent_link();
  }
}

namespace {
bool perform(KeyedIndex& index, char command) {
  index.set_command(command);
  index.index_request();
  return index.index_found == 1;
}
}  // namespace

bool index_find(KeyedIndex& index, std::string_view key) {
  assign_key(index.search_key, key);
  return perform(index, 'G');
}

bool index_insert(KeyedIndex& index, const std::string& key, int recno) {
  index.entry_key = key;
  index.entry_recno = static_cast<int16_t>(recno);
  return perform(index, 'I');
}

bool index_remove(KeyedIndex& index, const std::string& key) {
  index.entry_key = key;
  return perform(index, 'D');
}

bool index_first(KeyedIndex& index) {
  return perform(index, 'F');
}

bool index_next(KeyedIndex& index) {
  return perform(index, 'N');
}

void index_close(KeyedIndex& index) {
  perform(index, 'C');
}

}  // namespace quillary
