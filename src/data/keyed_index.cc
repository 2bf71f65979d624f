// KeyedIndex: commands, header handling, descent and walking, insertion with splits and
// deletion with merges. Every change is written at once: each node right after it is
// changed (an entry inserted or removed where the node's bytes lie) or rebuilt (a split
// or merge), the header after each allocation, freeing and root change.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/errors.h"

namespace quillary {

namespace {

// Whether two neighbour nodes of these sizes (trailer positions) merge under limit.
bool merge_fits(int left_size, int right_size, int limit) {
  // Both sizes are trailer positions, so the margin comes off their sum before it is held against
  // the limit. A merged size equal to limit still fits. Leaves and internal nodes pass limits of
  // their own.
  return left_size + right_size - index_limit::kMergeMargin <= limit;
}

// The slot at which key goes into entries (the first entry with a greater key).
size_t insertion_slot(const std::vector<IndexEntry>& entries, const std::string& key) {
  // The slot is counted from 0, unlike the node searches, which count entries from 1: among the
  // keys B, D and F, key E gives 2, and a key past F gives 3, the end of the vector.
  size_t i = 0;
  while (i < entries.size() && compare_keys(entries[i].key, key) < 0) ++i;
  return i;
}

}  // namespace

// Runs the command set in index_command. index_status is 0 unless the letter is unknown; whether
// an entry was found is told by index_found, which the command's own method sets. Damage and
// refusals come out as DeviceError.
void KeyedIndex::index_request() {
  index_status = 0;
  // Every command is one letter; anything else is unknown.
  const char command = index_command.size() == 1 ? index_command[0] : '\0';
  if (!header_loaded_ && command == 'C') {
    close_unloaded();
    return;
  }
  // The header is loaded before the letter is looked at, so even an unknown command loads it and,
  // on a writable index, stamps the time of opening.
  if (!header_loaded_) load_header();
  switch (command) {
    case 'G':
      // A false from find_in_last_leaf means that the held leaf could not answer, not that the key
      // is missing. Only then is the tree descended, with the path remembered for the next find.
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

// Called before insert and remove begin, so a refused command has not yet changed search_key, the
// cursor or the file.
void KeyedIndex::refuse_if_read_only() const {
  if (read_only_) {
    throw DeviceError{error_code::kDeviceIo, file_.name() + ": index opened for reading only"};
  }
}

// checked_descent tells damage from a failing read by the words ": damaged index at record " in
// this text, so the two must be changed together.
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
  // The check stands before the first write of this method, so a file found damaged here keeps its
  // bytes as they were.
  if (const char* bad = file_set_damage(header.signature_ok)) damaged(bad, 1);
  // A missing signature gets this far only when the file holds no nodes: the header is then made
  // new. Nodes start at record 2, since record 1 is the header; the free list and the roots start
  // as 0, for none. Decoding again lets the range checks below work on the new bytes.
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
  // Links are 0 for none, or a record from 2 to next_node - 1. With next_node 5, records 2 to 4
  // may be nodes, so a root of 5 or of 1 is damage.
  if (free != 0 && (free < 2 || free >= next)) damaged("free_head out of range", 1);
  if (root != 0 && (root < 2 || root >= next)) damaged("root out of range", 1);
  put_text(&h[kLastOpenDate], clock_.date(), kDateWidth);
  put_text(&h[kLastOpenTime], clock_.time(), kTimeWidth);
  if (!read_only_) file_.write(1, h, kSize);
  next_node_ = next;
  free_head_ = free;
  roots_ = header.roots;
  // Raising the epoch makes every slot of the descents memo stale at once without touching the
  // table. Epoch 0 is what a zero-filled slot carries, so it must not become the current one:
  // after a wrap the table is cleared and counting goes on from 1.
  if (++descent_epoch_ == 0) {  // after 2^32 loads: the old epochs' slots go
    if (descents_) std::fill_n(descents_.get(), size_t{1} << kDescentSlotBits, Descent{});
    descent_epoch_ = 1;
  }
  header_loaded_ = true;
  // The cursor, the leaf's copy and the finger refer to the file as it was before this load, so
  // they are dropped with it.
  cursor_leaf_ = 0;
  memory_recno_ = 0;
  finger_.leaf = 0;
}

// Returns what is wrong, or nullptr. An index of one record beside a master file of two records is
// damage, as is a longer index without a signature; an index of one record or less, with no master
// records beside it, passes as new. A master file that is not attached or not open is left out of
// the judgement.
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
  // Read into a local buffer, so that header_ is left to load_header, which reads the record again
  // when it runs.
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
  // Allocations, freeings and root changes all end here, and each may alter the path that the
  // finger's fences were taken from, so the finger goes.
  finger_.leaf = 0;
  file_.write(1, h, kSize);
}

// ---------------------------------------------------------------------------------------
// Record access

bool KeyedIndex::layout_checked(int recno, const uint8_t* bytes, uint64_t stamp) const {
  // Tells whether these bytes have passed the layout check before. A check made against a smaller
  // last record still holds: links that lay within 2 to 9 also lie within 2 to 12. One made
  // against a larger last record does not, since a link may now point past the end. The bytes are
  // known by their stamp, or, where the file gives no stamp (0), by comparison with a saved image.
  if (static_cast<size_t>(recno) >= checked_.size()) return false;
  const CheckedNode& c = checked_[static_cast<size_t>(recno)];
  if (c.last_record == 0 || c.last_record > next_node_ - 1) return false;
  if (stamp != 0) return c.stamp == stamp;
  return c.image && std::memcmp(c.image->bytes.data(), bytes, kIndexRecordSize) == 0;
}

// Must be called only with bytes that pass the check against the present next_node_, since
// view_node will skip the check for them. A stamped record needs no saved image, so an earlier one
// is let go.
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

// Points node_ at the record's bytes once number and layout have been checked, and sets
// node_stamp_ to match. The bytes may belong to the pager or to scratch, and the next view
// replaces them: a caller that needs them longer copies them with hold_node or read_node. A null
// scratch means the shared scratch_, while find and edge pass a buffer per level so that the whole
// path stays readable.
void KeyedIndex::view_node(int recno, uint8_t* scratch) {
  if (recno < 2 || recno >= next_node_) damaged("pointer outside the node records", recno);
  if (scratch == nullptr) scratch = scratch_.bytes.data();
  const uint8_t* bytes = file_.view(recno, scratch);
  const uint64_t stamp = file_.stamp(recno);
  if (!layout_checked(recno, bytes, stamp)) {
    if (const char* bad = check_node_layout(NodeView{bytes}, recno, next_node_ - 1)) {
      damaged(bad, recno);
    }
    remember_checked(recno, bytes, stamp);
  } else if constexpr (kCheckCaches) {
    if (check_node_layout(NodeView{bytes}, recno, next_node_ - 1) != nullptr) {
      cache_differs("a node taken as checked fails the layout check", recno);
    }
  }
  if constexpr (kCheckCaches) {
    // The read may move the pager's bytes: the view is taken again after it.
    NodeImage plain;
    plain_read(recno, &plain);
    bytes = file_.view(recno, scratch);
    if (std::memcmp(plain.bytes.data(), bytes, kIndexRecordSize) != 0) {
      cache_differs("the view of a node differs from its read", recno);
    }
  }
  node_.bytes = bytes;
  node_stamp_ = stamp;
}

// Copies whatever node_ shows, so recno must be the record of the last view_node. Views into
// memory_ taken before this call show the new node's bytes afterwards.
void KeyedIndex::hold_node(int recno) {
  std::memcpy(memory_.bytes.data(), node_.bytes, kIndexRecordSize);
  memory_recno_ = recno;
  memory_stamp_ = node_stamp_;
}

// Makes memory_ the copy of record recno, reading it again only when the copy held is of another
// record or no longer current.
void KeyedIndex::hold_leaf(int recno) {
  if (memory_current(recno)) {
    if constexpr (kCheckCaches) check_leaf_copy(recno);
    return;
  }
  view_node(recno);
  hold_node(recno);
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

// The copy in memory_ is disowned before the write, though its bytes stay: insert and remove pass
// memory_ itself as the image and, in remove's case, go on reading it afterwards.
void KeyedIndex::write_node(int recno, const NodeImage& image) {
  finger_.leaf = 0;
  if (memory_recno_ == recno) memory_recno_ = 0;
  file_.write(recno, image.bytes.data(), kNodeWritten);
}

// With sound the caller vouches that the new bytes pass the layout check, which spares the next
// view_node the work. A false where the bytes were sound costs no more than one further check.
void KeyedIndex::write_edited(int recno, const NodeImage& image, bool sound) {
  write_node(recno, image);
  // The record now holds image's bytes: the 255 written and the last one, which image
  // has from the read.
  if (sound) remember_checked(recno, image.bytes.data(), file_.stamp(recno));
}

void KeyedIndex::write_contents(Node& node, Filler filler) {
  if (!encode_node(node.contents, filler, &node.image)) damaged("node overflow", node.recno);
  write_node(node.recno, node.image);
}

// A child must name the node through which the path reached it. This catches a pointer that leads
// into another part of the tree, and keeps loops from being followed unnoticed.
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

// Takes the head of the free list, or else extends the file by one record. The first word of a
// free record is the number of the next free one: with free_head_ 7 and record 7 holding 4, the
// call returns 7 and leaves 4 as the head. The record's contents are the caller's to write.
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
    // Node numbers are kept in 16-bit signed links, so the file may not grow past the highest
    // record number.
    if (next_node_ >= kMaxRecordNumber) {
      throw DeviceError{error_code::kDiskFull, file_.name() + ": index full"};
    }
    recno = next_node_++;
  }
  if (memory_recno_ == recno) memory_recno_ = 0;
  write_header();
  return recno;
}

void KeyedIndex::free_node(int recno) {
  if (memory_recno_ == recno) memory_recno_ = 0;
  finger_.leaf = 0;
  const NodeImage img = free_record_image(free_head_);
  // The record is linked to the old head before the header names it as the new one. The list works
  // as a stack: the record freed last is the first to be used again.
  file_.write(recno, img.bytes.data(), kNodeWritten);
  free_head_ = recno;
  write_header();
}

void KeyedIndex::set_parent(int child, int parent) {
  NodeImage img;
  read_node(child, &img);
  if (img.key_count() == 0) damaged("empty node below the root", child);
  img.set_parent_link(parent);
  write_edited(child, img, true);  // the check does not look at parent links
}

void KeyedIndex::set_left_link(int recno, int left) {
  NodeImage img;
  read_node(recno, &img);
  if (img.key_count() == 0) damaged("empty neighbour", recno);
  img.set_left_link(left);
  // Unlike parent links, left links count in the soundness given here: the result is remembered as
  // checked only when left is a node record other than this one. Otherwise the next view looks at
  // the layout afresh.
  write_edited(recno, img, left >= 2 && left < next_node_ && left != recno);
}

// ---------------------------------------------------------------------------------------
// Find, first, last, next, previous

void KeyedIndex::create_root() {
  // allocate_node writes the header while the root is still 0, so it is written again once the
  // root is known.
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

// Gives the memo slot for key, or nullptr when the memo does not serve it: the key is over 8
// bytes, or too few descents have been made yet to be worth the table. The key is packed into a
// zero-filled word; as a short key and the same key followed by zero bytes pack alike, its length
// is kept beside it.
KeyedIndex::Descent* KeyedIndex::descent_slot(std::string_view key, uint64_t* packed) {
  if (key.size() > sizeof(uint64_t)) return nullptr;
  uint64_t k = 0;
  std::memcpy(&k, key.data(), key.size());
  *packed = k;
  if (!descents_) {
    if (++descents_without_memo_ < kDescentsBeforeMemo) return nullptr;
    descents_.reset(
        static_cast<Descent*>(std::calloc(size_t{1} << kDescentSlotBits, sizeof(Descent))));
    // calloc leaves every slot with epoch 0, which is never the current epoch, so a new table
    // holds no usable descents.
    if (!descents_) throw std::bad_alloc();
  }
  // The top bits of the product choose the slot. Different keys may share one; descent_holds tells
  // them apart, and the later descent replaces the earlier.
  const uint64_t h = (k + key.size()) * 0x9E3779B97F4A7C15u;
  return &descents_[h >> (64 - kDescentSlotBits)];
}

// A remembered path may be used again if the root is the same and no internal node on it has a new
// stamp. The leaf needs no stamp here: only its number is remembered, and find views and searches
// it anew.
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

// Tightens the bounds to those of child j of node: from key j, included, up to key j + 1,
// excluded. With keys D, K and R, child 1 takes D to below K, while child 3 takes R and keeps the
// upper bound it came with. A looser key does not replace a tighter bound from a level above.
// False means that a key is too long to store, and the bounds are then not to be used.
bool KeyedIndex::narrow(KeyBound* lower, KeyBound* upper, const NodeView& node, int j) {
  const auto set = [](KeyBound* bound, std::string_view key) {
    if (key.size() > kBoundBytes) return false;
    bound->bounded = true;
    bound->length = static_cast<uint8_t>(key.size());
    std::memcpy(bound->bytes.data(), key.data(), key.size());
    return true;
  };
  if (j >= 1) {
    const std::string_view key = node.key(j);
    if ((!lower->bounded || compare_keys(key, lower->key()) > 0) && !set(lower, key)) return false;
  }
  if (j < node.key_count()) {
    const std::string_view key = node.key(j + 1);
    if ((!upper->bounded || compare_keys(key, upper->key()) < 0) && !set(upper, key)) return false;
  }
  return true;
}

// Makes leaf the finger, the leaf tried first by the next find. hold_node must have run for it, as
// the stamp comes from memory_. The fences are left pending, so a descent that no later find
// builds on pays nothing for them.
void KeyedIndex::set_finger(int leaf) {
  Finger& f = finger_;
  f.leaf = leaf;
  f.leaf_stamp = memory_stamp_;
  f.lower.bounded = false;
  f.upper.bounded = false;
  if (path_depth_ == 0) {
    // The root leaf: every key's descent ends there.
    f.fences = Fences::kKnown;
    f.leaf_within = true;
    return;
  }
  f.fences = Fences::kPending;
  f.leaf_within = false;
}

// Gives level i of the finger's path. The view is good while the finger stands, since writes
// through this index drop it. Levels read from the pager may share scratch_, so finish with one
// level before asking for another.
NodeView KeyedIndex::path_view(int i) {
  // Over the pager the record, which reads nothing while it is cached; a bare file's
  // record the descent read into its level's scratch.
  if (path_stamp_[i] != 0) return NodeView{file_.view(path_node_[i], scratch_.bytes.data())};
  return path_scratch_[i].view();
}

// Keys in a leaf are in order, so if the first and the last lie within the fences, those between
// do too. An empty leaf counts as within.
bool KeyedIndex::leaf_within_fences() const {
  const int n = memory_.key_count();
  return n == 0 || (within(finger_.lower, finger_.upper, memory_.key(1)) &&
                    within(finger_.lower, finger_.upper, memory_.key(n)));
}

// Answers the same question as leaf_within_fences, but straight from the nodes of the path,
// without copying bounds. That is enough for a find that stays in the leaf; the bounds themselves
// are needed only to step to a neighbour.
bool KeyedIndex::leaf_within_path() {
  const int n = memory_.key_count();
  if (n == 0) return true;
  const std::string_view first = memory_.key(1);
  const std::string_view last = memory_.key(n);
  for (int i = 0; i < path_depth_; ++i) {
    const NodeView node = path_view(i);
    const int j = path_child_[i];
    if (j >= 1 && compare_keys(first, node.key(j)) < 0) return false;
    if (j < node.key_count() && compare_keys(last, node.key(j + 1)) >= 0) return false;
  }
  return true;
}

// Works out the finger's fences from the root down. kNone is set first, so that giving up halfway
// leaves a finger that does not answer. The bounds as they stand before the last level are those
// of the parent, and are kept because the fences of its other children start from them.
bool KeyedIndex::fence_finger() {
  Finger& f = finger_;
  f.fences = Fences::kNone;
  KeyBound lower, upper;
  for (int i = 0; i < path_depth_; ++i) {
    if (i == path_depth_ - 1) {
      f.parent_lower = lower;
      f.parent_upper = upper;
    }
    if (!narrow(&lower, &upper, path_view(i), path_child_[i])) return false;
  }
  f.lower = lower;
  f.upper = upper;
  f.fences = Fences::kKnown;
  f.leaf_within = leaf_within_fences();
  return true;
}

bool KeyedIndex::finger_current() const {
  const Finger& f = finger_;
  return f.leaf != 0 && f.fences != Fences::kNone && memory_current(f.leaf) &&
         memory_stamp_ == f.leaf_stamp;
}

// Settles a pending finger the first time it is asked: kWithin if the leaf's keys agree with the
// path, kNone if not. A finger with known fences had leaf_within set when they were made.
bool KeyedIndex::finger_within() {
  Finger& f = finger_;
  if (f.leaf == 0 || f.fences == Fences::kNone || memory_recno_ != f.leaf ||
      memory_stamp_ != f.leaf_stamp) {
    return false;
  }
  if (f.fences == Fences::kPending) {
    f.leaf_within = leaf_within_path();
    f.fences = f.leaf_within ? Fences::kWithin : Fences::kNone;
  }
  return f.leaf_within;
}

// When the leaf lies within its fences, a key between its first and last key would lead a descent
// to this very leaf, so the copy may answer in its place. The stamp shows that the record has not
// changed since it was copied.
bool KeyedIndex::finger_serves_leaf() {
  return finger_.leaf != 0 && file_.stamp(finger_.leaf) == memory_stamp_ && finger_within();
}

bool KeyedIndex::finger_fenced() {
  Finger& f = finger_;
  if (f.fences == Fences::kPending || f.fences == Fences::kWithin) return fence_finger();
  return f.fences == Fences::kKnown;
}

// Works out the fences of the neighbour delta children away under the same parent. A parent with 3
// keys has children 0 to 3, so a step right from child 3 gives j 4 and false: the neighbour then
// belongs to another parent, whose bounds are not at hand.
bool KeyedIndex::next_child_fences(int to, int delta, KeyBound* lower, KeyBound* upper,
                                   int parent_link) {
  const Finger& f = finger_;
  const NodeView parent = path_view(path_depth_ - 1);
  const int d = path_depth_ - 1;
  const int j = path_child_[d] + delta;
  *lower = f.parent_lower;
  *upper = f.parent_upper;
  return j >= 0 && j <= parent.key_count() && parent.child(j) == to &&
         parent_link == path_node_[d] && narrow(lower, upper, parent, j);
}

// The parent stays the same, so its bounds and the rest of the path remain good; just the last
// child index, the leaf and the leaf's own fences change.
void KeyedIndex::move_finger(int to, int delta, const KeyBound& lower, const KeyBound& upper) {
  Finger& f = finger_;
  f.leaf = to;
  f.leaf_stamp = memory_stamp_;
  path_node_[path_depth_] = to;
  path_child_[path_depth_ - 1] += delta;
  f.lower = lower;
  f.upper = upper;
  f.leaf_within = leaf_within_fences();
}

// Lets the finger follow the cursor into a neighbour leaf. When it cannot follow, it is dropped,
// and the price is one full descent at the next find.
void KeyedIndex::step_finger(int from, int to, int delta) {
  // memory_ is the copy of `to`, a leaf with keys.
  KeyBound lower, upper;
  if (finger_.leaf != from || path_depth_ == 0 || !finger_fenced() ||
      !next_child_fences(to, delta, &lower, &upper, memory_.parent_link())) {
    finger_.leaf = 0;
    return;
  }
  move_finger(to, delta, lower, upper);
}

bool KeyedIndex::spans(const NodeView& node, std::string_view key) {
  const int n = node.key_count();
  return n > 0 && compare_keys(key, node.key(1)) >= 0 && compare_keys(key, node.key(n)) <= 0;
}

// Serves finds for rising keys: a cursor on the last entry and a key beyond it often mean the next
// leaf. It moves the finger there only if that leaf's keys span the key and its fences admit it,
// so that a descent would end in the same place. A false after the move does no harm, as find then
// starts from the root.
bool KeyedIndex::finger_to_right_neighbour(std::string_view key) {
  // Only from a cursor at the end of the leaf: a key past the leaf elsewhere is
  // anywhere, and the neighbour read would only come on top of the descent.
  const int n = memory_.key_count();
  if (n == 0 || cursor_leaf_ != finger_.leaf || cursor_slot_ < n || path_depth_ == 0) {
    return false;
  }
  // last points into memory_, which viewing the right neighbour does not touch; hold_node(right)
  // overwrites it, so the chain has to be checked before that.
  const std::string_view last = memory_.key(n);
  if (compare_keys(key, last) <= 0) return false;
  const int right = memory_.right_link();
  if (right < 2 || right >= next_node_ || !finger_current() || !finger_fenced()) return false;
  const int from = finger_.leaf;
  view_node(right);
  if (!continues_leaf_chain(node_, from, &last) || !spans(node_, key)) return false;
  // The descent for key goes the finger's path to the parent and then to its next child
  // when key lies within that child's fences: that child must be the neighbour, linked
  // to the parent (as the descent checks it).
  KeyBound lower, upper;
  if (!next_child_fences(right, 1, &lower, &upper, node_.parent_link()) ||
      !within(lower, upper, key)) {
    return false;
  }
  hold_node(right);
  move_finger(right, 1, lower, upper);
  return finger_.leaf_within;
}

// Descends from the root for key and leaves what insert and remove build on: the path with its
// slots and children, and the leaf's copy in memory_. When the key is missing, the cursor slot is
// where it would go. remember is for lookups; without it neither the memo nor the finger is set,
// since the caller is about to change the leaf.
void KeyedIndex::find(std::string_view key, bool remember) {
  index_found = 0;
  finger_.leaf = 0;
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
  const bool from_memo = memo != nullptr && descent_holds(*memo, key, packed);
  if (from_memo) {
    // The internal levels as the descent would go through them again.
    depth = memo->levels;
    for (int i = 0; i < depth; ++i) {
      path_node_[i] = memo->nodes[i];
      path_child_[i] = memo->children[i];
      path_stamp_[i] = memo->stamps[i];
    }
    // With a remembered path the loop below runs once, for the leaf, which is still checked
    // against its parent and searched.
    recno = memo->nodes[depth];
    if constexpr (kCheckCaches) {
      const PlainDescent plain = plain_descent(key);
      bool same = plain.depth == depth && plain.leaf == recno;
      for (int i = 0; same && i < depth; ++i) {
        same = plain.nodes[i] == path_node_[i] && plain.child[i] == path_child_[i];
      }
      if (!same) cache_differs("the descents memo's path differs from the descent", recno);
    }
  }
  NodeSearch r;
  // Each level is searched in its view: the leaf stays the node last looked at.
  for (;; ++depth) {
    if (depth >= kMaxIndexDepth) damaged("search path deeper than 16 levels", recno);
    view_node(recno, path_scratch_[depth].bytes.data());
    if (depth > 0) check_child(node_, recno, path_node_[depth - 1]);
    r = node_.search(key);
    path_node_[depth] = recno;
    path_slot_[depth] = r.slot;
    path_depth_ = depth;
    if (node_.is_leaf()) break;
    // Child j holds the keys from key j up to below key j + 1, and child 0 those below key 1. With
    // keys D, K and R, a search for K is found at slot 2 and goes to child 2; M stops at slot 3
    // and goes to child 2 as well.
    const int j = r.found ? r.slot : r.slot - 1;
    path_child_[depth] = j;
    path_stamp_[depth] = node_stamp_;
    recno = r.child;
  }
  // A path is remembered only when each internal node has a stamp, as descent_holds could not
  // otherwise notice a change. A root leaf has no internal levels to save, and a path deeper than
  // kDescentLevels does not fit a slot.
  if (remember && !from_memo && memo != nullptr && depth >= 1 && depth <= kDescentLevels) {
    bool stamped = true;
    for (int i = 0; i < depth; ++i) stamped = stamped && path_stamp_[i] != 0;
    if (stamped) {
      memo->key = packed;
      memo->epoch = descent_epoch_;
      memo->key_length = static_cast<uint8_t>(key.size());
      memo->levels = static_cast<uint8_t>(depth);
      for (int i = 0; i < depth; ++i) {
        memo->children[i] = static_cast<uint8_t>(path_child_[i]);
        memo->nodes[i] = static_cast<int16_t>(path_node_[i]);
        memo->stamps[i] = path_stamp_[i];
      }
      memo->nodes[depth] = static_cast<int16_t>(recno);
    }
  }
  hold_node(recno);
  cursor_leaf_ = recno;
  cursor_slot_ = r.slot;
  if (remember) set_finger(recno);
  if (r.found) {
    index_found = 1;
    entry_recno = r.child;
    assign_key(found_key, memory_.key(r.slot));
  }
}

// Tests a step to the right: the node must be a leaf with keys that links back to from, and its
// first key must be greater than the last key of the leaf before. A null last leaves out the key
// test, for a leaf without keys.
bool KeyedIndex::continues_leaf_chain(const NodeView& node, int from,
                                      const std::string_view* last) {
  return node.key_count() > 0 && node.is_leaf() && node.left_link() == from &&
         (last == nullptr || compare_keys(node.key(1), *last) > 0);
}

// Tries to answer a find without a descent, from the held leaf or its right neighbour. True means
// that the question is settled, with index_found telling found from missing; false leaves it to
// find.
bool KeyedIndex::find_in_last_leaf(std::string_view key) {
  Finger& f = finger_;
  if (f.leaf == 0 || memory_recno_ != f.leaf) return false;
  if (spans(memory_.view(), key) ? !finger_serves_leaf() : !finger_to_right_neighbour(key)) {
    return false;
  }
  const NodeSearch r = memory_.view().search(key);
  if constexpr (kCheckCaches) check_found("a find from the finger", key, f.leaf, r);
  const NodeView node = memory_.view();
  index_found = 0;
  cursor_leaf_ = f.leaf;
  cursor_slot_ = r.slot;
  if (r.found) {
    index_found = 1;
    entry_recno = r.child;
    assign_key(found_key, node.key(r.slot));
  }
  return true;
}

// Looks k entries on from the cursor without moving it. 0 stands for no answer, also where the
// leaf merely ends: at slot 3 of a leaf with 5 keys, k 2 gives the record of slot 5 and k 3 gives
// 0, even if a right neighbour follows.
int KeyedIndex::recno_ahead(int k) const {
  if (cursor_leaf_ == 0 || !memory_current(cursor_leaf_)) return 0;
  // In long: k may be any int.
  const long slot = static_cast<long>(cursor_slot_) + k;
  const int recno =
      slot < 1 || slot > memory_.key_count() ? 0 : memory_.pointer_after(static_cast<int>(slot));
  if constexpr (kCheckCaches) {
    NodeImage plain;
    plain_read(cursor_leaf_, &plain);
    const int expected =
        slot < 1 || slot > plain.key_count() ? 0 : plain.pointer_after(static_cast<int>(slot));
    if (recno != expected)
      cache_differs("a record number ahead differs from the leaf's", cursor_leaf_);
  }
  return recno;
}

// Goes to the first entry through child 0 of each level, or to the last through the last child. No
// keys are compared, but each child is still checked against its parent. An index without a root,
// or with an empty root leaf, answers not found.
void KeyedIndex::edge(bool last) {
  index_found = 1;
  finger_.leaf = 0;
  if (roots_[0] == 0) {
    index_found = 0;
    return;
  }
  int recno = roots_[0];
  int depth = 0;
  const NodeView& node = node_;
  for (;; ++depth) {
    if (depth >= kMaxIndexDepth) damaged("search path deeper than 16 levels", recno);
    view_node(recno, path_scratch_[depth].bytes.data());
    if (depth > 0) check_child(node, recno, path_node_[depth - 1]);
    path_node_[depth] = recno;
    path_depth_ = depth;
    if (node.is_leaf()) break;
    const int j = last ? node.key_count() : 0;
    path_child_[depth] = j;
    path_stamp_[depth] = node_stamp_;
    recno = node.child(j);
  }
  hold_node(recno);
  const int n = memory_.key_count();
  if (n == 0) {
    index_found = 0;
    return;
  }
  cursor_leaf_ = recno;
  cursor_slot_ = last ? n : 1;
  set_finger(recno);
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
    // At the end of the last leaf the cursor stays on its entry, so a further next gives the same
    // answer and found_key keeps the last key.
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
    // The order matters: the chain check above still reads the old leaf from memory_, while
    // step_finger expects memory_ to hold the new one.
    hold_node(right);
    step_finger(from, right, 1);
    cursor_leaf_ = right;
    cursor_slot_ = 1;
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
  // A find for a key past the end leaves the cursor at slot n + 1. In a leaf of 4 keys that is
  // slot 5, and previous then gives slot 4; a cursor further out is first brought back to n + 1.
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
    hold_node(left);
    step_finger(from, left, -1);
    cursor_leaf_ = left;
    cursor_slot_ = ln;
  }
  reach_slot(cursor_slot_);
}

// ---------------------------------------------------------------------------------------
// Insert

void KeyedIndex::insert() {
  // Both are copied before the find, which overwrites entry_recno when the key is already there.
  // In that case nothing is inserted, and the caller is left with the existing entry's record
  // number and index_found 1.
  const std::string key = entry_key;
  const int16_t recno = entry_recno;
  if (key.size() > static_cast<size_t>(kMaxIndexKeyLength)) {
    throw std::invalid_argument("index key longer than 15 bytes");
  }
  search_key = key;
  find(key);
  // Inserting moves entries and may split the leaf, so the cursor is given up. Next and previous
  // find nothing until another find, first or last sets it.
  cursor_leaf_ = 0;
  if (index_found) return;

  // The entry goes into the leaf the find reached (its copy in memory_), changed where
  // its bytes lie; a full node is split instead, and the separator goes one level up
  // into the path's node there.
  int level = path_depth_;
  int node_recno = path_node_[level];
  int slot = path_slot_[level];
  NodeImage* image = &memory_;
  NodeImage upper;
  // An empty node is a root leaf, which has no neighbours.
  if (image->key_count() == 0) image->set_first_pointer(0);
  std::string entry = key;
  int16_t pointer = recno;
  for (;;) {
    const bool leaf = image->is_leaf();
    const int margin = leaf ? index_limit::kLeafInsertMargin : index_limit::kInternalInsertMargin;
    // Reckons where the trailer would stand with the new entry in. Up to kFill the entry is put in
    // place and the work ends; past it the node is split, which puts the entry into one of the
    // halves, and the loop goes on with the separator one level up.
    const int after = image->trailer_position() + static_cast<int>(entry.size()) + margin;
    if (after <= index_limit::kFill) {
      // A leaf's search gave the slot; in an internal node the separator must come
      // between its neighbours, and its child must be another node.
      const NodeView v = image->view();
      const int n = v.key_count();
      const bool sound = leaf || ((slot == 1 || compare_keys(v.key(slot - 1), entry) < 0) &&
                                  (slot > n || compare_keys(entry, v.key(slot)) < 0) &&
                                  pointer >= 2 && pointer < next_node_ && pointer != node_recno);
      if (!insert_node_entry(image, slot, entry, pointer)) damaged("node overflow", node_recno);
      write_edited(node_recno, *image, sound);
      return;
    }
    Node node;
    node.recno = node_recno;
    node.image = *image;
    node.contents = node.image.decode();
    int right = 0;
    std::string separator = split_node(node, IndexEntry{entry, pointer}, &right);
    if (level == 0) {
      new_root(node.recno, separator, right);
      return;
    }
    --level;
    node_recno = path_node_[level];
    read_node(node_recno, &upper);
    image = &upper;
    slot = path_slot_[level];
    entry = std::move(separator);
    pointer = static_cast<int16_t>(right);
  }
}

// Divides a full node at the first entry that begins past kHalf, adds the new entry to the half it
// belongs to, and returns the right half's first key for the parent. If entry 4 of 5 is the first
// past kHalf, entries 1 to 3 stay, 4 and 5 move, and key 4 is the separator.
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
  // Both halves must keep an entry: a split at 1 would empty the left one, and n + 1 means that no
  // entry begins past kHalf.
  if (split < 2 || split > n) damaged("node cannot be split", node.recno);
  const std::string separator = left.entries[split - 1].key;
  const bool leaf = left.is_leaf();
  const int old_right = left.right_link;

  Node right;
  right.recno = r;
  right.contents.entries.assign(left.entries.begin() + (split - 1), left.entries.end());
  // In an internal node the separator also stays as the right half's first entry, so a search that
  // comes down here does not need this first pointer: smaller keys go to the left half. For the
  // same reason the loop below gives new parents to the entries' children and not to this one.
  right.contents.first_pointer = left.first_pointer;
  right.contents.left_link = static_cast<int16_t>(node.recno);
  right.contents.parent_link = left.parent_link;
  right.contents.right_link = left.right_link;
  left.entries.resize(split - 1);
  // The first pointer of a leaf is no child: it is the negative number of the right neighbour, so
  // it changes together with the right link.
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
  // The chain runs both ways, and next and previous check the link back, so the former right
  // neighbour has to name the new node.
  if (old_right != 0) set_left_link(old_right, r);
  *right_recno = r;
  return separator;
}

// Adds a level when the root has been split. Keys below the separator go to the old root through
// the first pointer, the rest to right. Both children carried the old root's parent link, so both
// are given the new one.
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
  // After the entry is gone, three cases follow: an emptied leaf is merged away whatever its
  // neighbour's size, a leaf that lost its first key has its separator corrected, and a leaf at or
  // below kHalf is merged if a neighbour has room. index_found stays 1 when the key was there.
  const std::string key = entry_key;
  search_key = key;
  find(key);
  cursor_leaf_ = 0;
  if (!index_found) return;

  // The entry leaves the leaf the find reached (its copy in memory_) where its bytes
  // lie; the merges that may follow work on the node decoded, with the links it had.
  const int level = path_depth_;
  const int recno = path_node_[level];
  const int slot = path_slot_[level];
  NodeImage& leaf = memory_;
  const int16_t left_link = leaf.left_link();
  const int16_t parent_link = leaf.parent_link();
  const int16_t right_link = leaf.right_link();
  erase_node_entry(&leaf, slot);
  write_edited(recno, leaf, true);  // fewer keys of a sound leaf, its links as they were
  if (recno == roots_[0]) return;
  const auto decoded = [&] {
    Node node;
    node.recno = recno;
    node.image = leaf;
    node.contents = leaf.decode();
    node.contents.left_link = left_link;
    node.contents.parent_link = parent_link;
    node.contents.right_link = right_link;
    return node;
  };

  if (leaf.key_count() == 0) {
    Node emptied = decoded();
    if (left_link != 0) {
      Node left = read_neighbour(left_link, true);
      Absorbed a = merge_nodes(left, emptied, emptied.contents.first_pointer);
      // The emptied leaf has no entry left to take its first key from. The key just deleted was
      // its only one, and so the one under which the parent lists it.
      a.first_key = key;
      remove_absorbed(std::move(left), std::move(a), level);
    } else {
      if (right_link == 0) damaged("leaf below the root without neighbours", recno);
      Node right = read_neighbour(right_link, true);
      Absorbed a = merge_nodes(emptied, right, right.contents.first_pointer);
      remove_absorbed(std::move(emptied), std::move(a), level);
    }
    return;
  }
  // The parent lists a leaf by its first key, so when that goes the separator must become the new
  // first key; later merges look it up by that value. The leftmost leaf has no separator.
  if (slot == 1 && left_link != 0) {
    replace_separator(key, std::string(leaf.key(1)), parent_link, level);
  }
  const int size = leaf.trailer_position();
  if (size > index_limit::kHalf) return;
  // The right neighbour is tried first, then the left. If neither has room the leaf simply stays
  // small.
  if (right_link != 0) {
    Node right = read_neighbour(right_link, true);
    if (merge_fits(size, right.image.trailer_position(), index_limit::kLeafMerge)) {
      Node node = decoded();
      Absorbed a = merge_nodes(node, right, right.contents.first_pointer);
      remove_absorbed(std::move(node), std::move(a), level);
      return;
    }
  }
  if (left_link != 0) {
    Node left = read_neighbour(left_link, true);
    if (merge_fits(left.image.trailer_position(), size, index_limit::kLeafMerge)) {
      Node node = decoded();
      Absorbed a = merge_nodes(left, node, node.contents.first_pointer);
      remove_absorbed(std::move(left), std::move(a), level);
    }
  }
}

// Moves right's entries to the end of left, whose record survives, and closes the chain around
// right. The absorbed record is not freed here: the result carries what remove_absorbed needs to
// do that and to take the separator out of the parent. With 3 entries in left and 2 in right,
// survivor_count is 3, and the entries at 3 and 4 are those that moved.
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
  if (const int b = right.contents.right_link; b != 0) set_left_link(b, left.recno);
  return a;
}

// Finishes a merge: children that moved get their new parent, the absorbed record is freed, and
// its separator leaves the parent. The parent may then itself be emptied or small enough to merge,
// which makes the next round one level up. The loop is bounded by the depth, so a damaged tree
// cannot keep it going.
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

    Node parent;
    parent.recno = absorbed.parent;
    read_node(parent.recno, &parent.image);
    NodeImage& image = parent.image;
    if (image.is_leaf()) damaged("parent is a leaf", parent.recno);
    const bool is_root = parent.recno == roots_[0];
    const int n = image.key_count();
    // A root with one key has two children, and these have just become one: the survivor is the
    // new root and the tree loses a level. The header names it before the old root goes on the
    // free list. Its parent link stays as it was, since find checks that link only below the root.
    if (is_root && n == 1) {
      roots_[0] = survivor.recno;
      write_header();
      free_node(parent.recno);
      return;
    }
    const NodeSearch s = image.search(absorbed.first_key);
    if (!s.found) return;
    --level;

    Node next_survivor;
    Absorbed next;
    if (n == 1) {
      // Its only entry goes: the node leaves the tree as it is (see the top).
      parent.contents = image.decode();
      parent.contents.entries.clear();
      absorb_empty_internal(parent, absorbed.first_key, &next_survivor, &next);
    } else {
      erase_node_entry(&image, s.slot);
      write_edited(parent.recno, image, true);  // fewer keys of a sound node
      if (is_root) return;
      // An internal node's first key is also its separator one level up, because a split leaves it
      // in both places. When that entry goes, the level above has to take the new first key.
      if (s.slot == 1 && image.left_link() != 0) {
        replace_separator(absorbed.first_key, std::string(image.key(1)), image.parent_link(),
                          level);
      }
      if (image.trailer_position() > index_limit::kHalf) return;
      parent.contents = image.decode();
      if (!merge_internal(parent, &next_survivor, &next)) return;
    }
    survivor = std::move(next_survivor);
    absorbed = std::move(next);
  }
}

// The caller has cleared the entries, so merge_nodes cannot read the first key from them;
// first_key carries it for the case where the left neighbour absorbs the node.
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

// Tries the right neighbour, then the left, for a node that still has keys. On true, survivor and
// absorbed describe the merge for the next round of remove_absorbed; on false neither is set and
// no record has been written. The size comes from node.image, which must match the contents.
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

// Replaces the separator old_key by new_key in the parent, whose key bytes lie among the others,
// so a change of length shifts the rest of the node. If the separator was itself that node's first
// key, the level above lists it too, and the loop climbs on until the key is not a first one, the
// node is the leftmost, or the root is done.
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
    // For ABC replaced by ABCDE, delta is 2: what follows the key moves two bytes right and the
    // offsets after it rise by 2. In the other direction delta is -2, the rest moves left, and two
    // blanks fill the end.
    const int delta = static_cast<int>(new_key.size()) - (end - start);
    if (img.trailer_position() + delta + index_part::kTrailerEnd > kNodeWritten) {
      damaged("separator does not fit", parent);
    }
    NodeImage out = img;
    std::memcpy(&out.bytes[start], new_key.data(), new_key.size());
    // The tail is cut so that neither the copy's source nor its target runs past kNodeWritten.
    // When the key grows, the last delta bytes are lost, and the size check above has made sure
    // that the node does not use them.
    const int tail = kNodeWritten - std::max(end, end + delta);
    std::memcpy(&out.bytes[end + delta], &img.bytes[end], tail);
    if (delta < 0) std::memset(&out.bytes[kNodeWritten + delta], ' ', -delta);
    // Offsets are single bytes, the one for key i at byte i. Entry n + 1 is the trailer's
    // position, so it has to shift as well.
    for (int i = j + 1; i <= n + 1; ++i) out.bytes[i] = static_cast<uint8_t>(img.offset(i) + delta);
    // The rest of the node is as it was: it stays sound while the key keeps its place
    // between its neighbours.
    const bool sound = (j == 1 || compare_keys(img.key(j - 1), new_key) < 0) &&
                       (j == n || compare_keys(new_key, img.key(j + 1)) < 0);
    write_edited(parent, out, sound);
    if (j > 1 || img.left_link() == 0 || counter <= 0) return;
    parent = img.parent_link();
  }
}

// ---------------------------------------------------------------------------------------
// The checks of the caches against the plain way (kCheckCaches)

void KeyedIndex::plain_read(int recno, NodeImage* image) const {
  // Reads the record by itself, leaving node_, memory_ and the stamps alone, so that a check does
  // not disturb the state it is checking.
  file_.read(recno, image->bytes.data());
}

// The descent done again from the root with local images and a full layout check per node, without
// memo, finger or remembered checks. find's path members stay untouched.
KeyedIndex::PlainDescent KeyedIndex::plain_descent(std::string_view key) const {
  PlainDescent d;
  int recno = roots_[0];
  int parent = 0;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxIndexDepth) damaged("search path deeper than 16 levels", recno);
    if (recno < 2 || recno >= next_node_) damaged("pointer outside the node records", recno);
    NodeImage node;
    plain_read(recno, &node);
    if (const char* bad = check_node_layout(node, recno, next_node_ - 1)) damaged(bad, recno);
    if (depth > 0) check_child(node.view(), recno, parent);
    const NodeSearch r = node.search(key);
    if (node.is_leaf()) {
      d.leaf = recno;
      d.depth = depth;
      d.at = r;
      return d;
    }
    d.nodes[depth] = recno;
    d.child[depth] = r.found ? r.slot : r.slot - 1;
    parent = recno;
    recno = r.child;
  }
}

KeyedIndex::PlainDescent KeyedIndex::checked_descent(std::string_view key, const char* what,
                                                     int recno) const {
  try {
    return plain_descent(key);
  } catch (const DeviceError& e) {
    // A failing read is the file layer's, for the command to report; damage that the
    // descent meets where the fast way answered is a difference.
    if (e.where.find(": damaged index at record ") == std::string::npos) throw;
    cache_differs(std::string(what) + " answers where the descent finds " + e.where, recno);
  }
}

// Ends the program instead of throwing, since a handler for DeviceError would otherwise pass off a
// wrong cache as a fault of the device.
void KeyedIndex::cache_differs(const std::string& what, int recno) const {
  std::fprintf(stderr, "quillary: checked cache of %s: %s (record %d)\n", file_.name().c_str(),
               what.c_str(), recno);
  std::abort();
}

void KeyedIndex::check_leaf_copy(int recno) const {
  NodeImage plain;
  plain_read(recno, &plain);
  if (std::memcmp(plain.bytes.data(), memory_.bytes.data(), kIndexRecordSize) != 0) {
    cache_differs("the leaf's copy differs from the record", recno);
  }
}

// Holds a find's answer against the plain descent: same leaf, same slot and same result, with the
// record number compared only for a key that was found. A missing key must agree too, because its
// slot becomes the cursor.
void KeyedIndex::check_found(const char* what, std::string_view key, int leaf,
                             const NodeSearch& r) const {
  const PlainDescent plain = checked_descent(key, what, leaf);
  if (plain.leaf != leaf || plain.at.slot != r.slot || plain.at.found != r.found ||
      (r.found && plain.at.child != r.child)) {
    cache_differs(std::string(what) + " differs from the descent for " + std::string(key) +
                      " (record " + std::to_string(plain.leaf) + ", slot " +
                      std::to_string(plain.at.slot) + ")",
                  leaf);
  }
  check_leaf_copy(leaf);
}

// out[0] is the entry right after the cursor: with the cursor at slot 3, out[0] and out[1] must
// match slots 4 and 5. Entries past the end of the leaf count as a difference.
void KeyedIndex::check_entries_ahead(const EntryAhead* out, int n) const {
  NodeImage plain;
  plain_read(cursor_leaf_, &plain);
  for (int i = 0; i < n; ++i) {
    const int slot = cursor_slot_ + 1 + i;
    if (slot > plain.key_count() || plain.key(slot) != out[i].key ||
        plain.pointer_after(slot) != out[i].recno) {
      cache_differs("an entry ahead of the cursor differs from the leaf's", cursor_leaf_);
    }
  }
}

// Checks a command answered without index_request, after the cursor and the found entry have been
// set. A find is compared with a whole descent; other commands are compared with the entry at the
// cursor's slot in the record.
void KeyedIndex::check_taken(char command) const {
  if (command == 'G') {
    check_found("a find taken after the cursor", found_key, cursor_leaf_,
                NodeSearch{cursor_slot_, true, entry_recno});
    return;
  }
  NodeImage plain;
  plain_read(cursor_leaf_, &plain);
  if (cursor_slot_ < 1 || cursor_slot_ > plain.key_count() ||
      plain.key(cursor_slot_) != found_key || plain.pointer_after(cursor_slot_) != entry_recno) {
    cache_differs("a next taken after the cursor differs from the leaf's", cursor_leaf_);
  }
}

namespace {
// The result is index_found alone, so its meaning depends on the command; a DeviceError passes
// through to the caller.
bool perform(KeyedIndex& index, char command) {
  index.set_command(command);
  index.index_request();
  return index.index_found == 1;
}
}  // namespace

// On true, found_key and entry_recno hold the entry. On false, entry_recno keeps whatever it held
// before and must not be used.
bool index_find(KeyedIndex& index, std::string_view key) {
  assign_key(index.search_key, key);
  return perform(index, 'G');
}

// True means that the key was already there and nothing was inserted; false means that the entry
// went in. recno has to fit a 16-bit signed number, as it is cut to one here.
bool index_insert(KeyedIndex& index, const std::string& key, int recno) {
  index.entry_key = key;
  index.entry_recno = static_cast<int16_t>(recno);
  return perform(index, 'I');
}

// True means that the key was there and has been removed; false leaves the entries as they were.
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

// Also fit for an index that no command has used yet: index_request then takes the way that leaves
// a damaged file unstamped.
void index_close(KeyedIndex& index) {
  perform(index, 'C');
}

}  // namespace quillary
