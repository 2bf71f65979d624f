// KeyedIndex: the program's own B+-tree of byte-string keys in the 256-byte records of
// the index file QUILLRX.IDX. Callers talk to it through one entry point, index_request,
// driven by a one-letter command in index_command, and read the results from the
// interface variables. (File format: index_node.h; algorithms: keyed_index.cc.)
//
// Commands:
//   G  find search_key: index_found 1 with entry_recno and found_key when present; the
//      cursor rests on the key's slot, or on the slot where it would be inserted.
//   I  insert (entry_key, entry_recno) unless entry_key is present (then index_found 1).
//   D  delete entry_key if present (index_found 1 when it was).
//   F, L  cursor on the smallest / largest key; index_found 0 on an empty index.
//   N, P  cursor to the following / preceding entry; index_found 0 at either end (P also
//      empties found_key). N never sets index_found to 1.
//   C  close the index file; the header is loaded again after the next opening.
//   other  index_status 2, nothing else changes.
// The first command after the file is opened loads the header and stamps the load date
// and time. A new, empty header is made only for a new file set: an index that holds no
// node yet (no more than its header record) beside a master file that holds no data record.
// A header without the signature over a file with nodes, and an index without nodes
// beside a master file with records, are a damaged index (DeviceError, nothing written);
// a close before any other command then closes the file without the stamp. After I
// and D the cursor is undefined: N and P report index_found 0 until G, F or L.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/index_node.h"
#include "data/record_file.h"
#include "platform/clock.h"
#include "platform/fast_path_checks.h"

namespace quillary {

inline constexpr int kIndexNodeSize = kIndexRecordSize;

class KeyedIndex {
 public:
  // The index file (file 1) is opened and closed by the caller's file layer; the engine
  // reads and writes it and closes it on command "C". master is the file the entries
  // point into (file 3), looked at only by the header load; without one the index is
  // taken as a file of its own.
  KeyedIndex(RecordFile& file, const Clock& clock, RecordFile* master = nullptr)
      : file_(file), clock_(clock), master_(master) {}

  // Interface variables.
  std::string index_command;  // in: G I D N P F L C
  std::string search_key;     // in: key for find
  std::string entry_key;      // in: key for insert and delete
  int16_t entry_recno = 0;    // in: record number to insert; out: that of the entry reached
  std::string found_key;      // out: the key of the entry reached
  int16_t index_found = 0;    // out: 1 found / reached, 0 not
  int16_t index_status = 0;   // out: 0 known command, 2 unknown command letter

  // Performs index_command. Read and write failures, and a damaged node, throw
  // DeviceError (the fatal-error stop shows them).
  void index_request();

  // The record number of the entry k entries after the cursor's slot in the cursor's
  // leaf (k 0: the slot's own entry), or 0 when that leaf has no such entry, or when
  // nothing is known of it without a read: the cursor is undefined, or its leaf changed
  // since the cursor reached it (as the pager's stamp of the record tells). Reads
  // nothing and moves nothing, for prefetching the records ahead of a walk.
  int recno_ahead(int k) const;

  // Sets index_command to the command letter c, in place when it is one letter already
  // (as it is after the first command).
  void set_command(char c) {
    if (index_command.size() == 1) {
      index_command[0] = c;
    } else {
      index_command.assign(1, c);
    }
  }

  // Walks over consecutive entries, in one step. entries_after_cursor gives up to count
  // entries that follow the cursor's slot in its leaf, from the leaf's copy while that is
  // current (nothing is read), in key order: what that many nexts (N) would reach, and
  // what finds (G) of their keys one after another would reach when
  // finds_follow_cursor(). It returns how many it gave (none for an undefined cursor or
  // a copy no longer current); they hold until the next command. take_after_cursor then
  // performs the first k of those commands at once (G or N, k from 1 to what was given):
  // the cursor and the interface variables are left as the last of them would leave them.
  struct EntryAhead {
    std::string_view key;
    int recno;
  };
  int entries_after_cursor(EntryAhead* out, int count) const {
    if (!header_loaded_ || cursor_leaf_ == 0 || cursor_slot_ < 0 || !memory_current(cursor_leaf_)) {
      return 0;
    }
    const int n = std::min(count, memory_.key_count() - cursor_slot_);
    for (int i = 0; i < n; ++i) {
      const int slot = cursor_slot_ + 1 + i;
      out[i] = {memory_.key(slot), memory_.pointer_after(slot)};
    }
    if constexpr (kCheckCaches) check_entries_ahead(out, n);
    return std::max(n, 0);
  }
  // Whether a find of any key of the cursor's leaf takes it from the leaf's copy while
  // that is current (as entries_after_cursor tells): the cursor is in the finger's leaf,
  // and every key of that leaf lies within the finger's fences (see below). May look at
  // the nodes of the finger's path, never reads a node that is not cached.
  bool finds_follow_cursor() {
    return cursor_leaf_ != 0 && cursor_leaf_ == finger_.leaf && finger_within();
  }
  void take_after_cursor(char command, int k) {
    set_command(command);
    index_status = 0;
    reach_slot(cursor_slot_ + k);
    if (command == 'G') {
      assign_key(search_key, found_key);
      index_found = 1;
    }
    if constexpr (kCheckCaches) check_taken(command);
  }

  bool header_loaded() const { return header_loaded_; }
  // Read-only mode, for readers of the files of a live data directory: the header is
  // loaded without its stamp and without being made anew (a header without the
  // signature is an empty index in memory only), find on an empty index builds no root,
  // and insert and delete throw DeviceError. The engine then never writes the file.
  void set_read_only(bool read_only) { read_only_ = read_only; }
  bool read_only() const { return read_only_; }
  // Marks the header as not loaded (start-up configuration), and forgets the cursor and
  // what it kept of the nodes: after a change to the index file by other means than
  // this index (a rollback), before the next command.
  void reset() {
    header_loaded_ = false;
    cursor_leaf_ = 0;
    memory_recno_ = 0;
    finger_.leaf = 0;
  }

 private:
  // With QUILLARY_CHECK_CACHES defined, every answer taken from a cache or a fast path is
  // also worked out the plain way (the nodes read and checked whole, the descent made
  // from the root) and a difference stops the program (a message, then std::abort).
  static constexpr bool kCheckCaches = kCheckFastPaths;

  // A node read into memory, with its record number and decoded contents, for the
  // splits and merges, which rebuild nodes.
  struct Node {
    int recno = 0;
    NodeImage image;
    NodeContents contents;
  };
  // What a merge leaves for the level above: the absorbed node, its first key before
  // the merge and its parent, and how many entries the survivor had before.
  struct Absorbed {
    int recno = 0;
    std::string first_key;
    int parent = 0;
    int survivor_count = 0;
  };

  // The cursor on slot of its leaf's copy, with the entry's record number and key.
  void reach_slot(int slot) {
    cursor_slot_ = slot;
    entry_recno = memory_.pointer_after(slot);
    assign_key(found_key, memory_.key(slot));
  }

  void load_header();
  // What makes the header load refuse the file (its header or its nodes are lost), or
  // nullptr for a sound header or a new file set (no signature, no nodes, no records).
  const char* file_set_damage(bool signature_ok);
  // Command "C" before any other command: loads the header (stamping it) unless the
  // load would find the file damaged, then closes the file.
  void close_unloaded();
  void write_header();
  [[noreturn]] void damaged(const std::string& what, int recno) const;
  void refuse_if_read_only() const;

  // Record access. view_node checks the layout (unless the record's bytes passed it
  // already) and sets node_ over the record's bytes in the pager's cache; read_node does
  // the same and copies it into image, for the operations that change it; write_node
  // writes positions 1 to 255. write_edited writes a node changed in place from one
  // view_node gave: when sound says the change kept its layout sound, the new bytes are
  // taken as checked.
  void view_node(int recno, uint8_t* scratch = nullptr);
  void read_node(int recno, NodeImage* image);
  Node read_decoded(int recno);
  void write_node(int recno, const NodeImage& image);
  void write_edited(int recno, const NodeImage& image, bool sound);
  void write_contents(Node& node, Filler filler);
  // Checks a node reached from parent on the way down: not empty, linked to parent.
  void check_child(const NodeView& node, int recno, int parent) const;
  // Reads a neighbour for a merge: a non-empty node of the given kind.
  Node read_neighbour(int recno, bool leaf);

  // The descent from the root to key's leaf, setting the cursor and the path. A find of
  // command G (remember) also looks for the path in, and keeps it for, the descents
  // memo, and makes the leaf the finger's; insert and delete change the nodes they go
  // through.
  void find(std::string_view key, bool remember = false);
  void create_root();
  // Descends from the root through first pointers (first) or last pointers (last).
  void edge(bool last);
  void next();
  void previous();
  void insert();
  void remove();

  int allocate_node();
  void free_node(int recno);
  void set_parent(int child, int parent);
  // Sets the left link of node recno (a neighbour of a split or merge) to left.
  void set_left_link(int recno, int left);
  std::string split_node(Node& node, IndexEntry entry, int* right_recno);
  void new_root(int old_root, const std::string& separator, int right);
  Absorbed merge_nodes(Node& left, Node& right, int16_t first_pointer);
  void remove_absorbed(Node survivor, Absorbed absorbed, int level);
  // The next merge up: an internal node that lost its only key goes into a neighbour
  // (first_key its former first key); one at or under half size merges with its right
  // neighbour, or else its left one, when their entries fit (false when neither does).
  void absorb_empty_internal(Node& node, const std::string& first_key, Node* survivor,
                             Absorbed* absorbed);
  bool merge_internal(Node& node, Node* survivor, Absorbed* absorbed);
  void replace_separator(const std::string& old_key, const std::string& new_key, int parent,
                         int level);

  RecordFile& file_;
  const Clock& clock_;
  RecordFile* master_;
  bool header_loaded_ = false;
  bool read_only_ = false;

  // Header values, always equal to record 1.
  std::array<uint8_t, index_header::kSize> header_{};
  int next_node_ = 2;
  int free_head_ = 0;
  std::array<int, index_header::kRootSlots> roots_{};

  // The cursor (leaf 0: undefined) and the search path of the last find: the node at
  // each depth (the root at 0, the leaf at path_depth_), the slot the search gave in it
  // (insert and delete go by these) and, for the internal ones, the child taken (0 the
  // first pointer, j the pointer after key j) and the node's stamp.
  int cursor_leaf_ = 0;
  int cursor_slot_ = 0;
  std::array<int, kMaxIndexDepth> path_node_{};
  std::array<int, kMaxIndexDepth> path_slot_{};
  std::array<int, kMaxIndexDepth> path_child_{};
  std::array<uint64_t, kMaxIndexDepth> path_stamp_{};
  int path_depth_ = 0;  // depth of the leaf, root 0

  // The node view_node looked at last, over the pager's bytes, and its stamp: they hold
  // only until the next read or write of a record.
  NodeView node_;
  uint64_t node_stamp_ = 0;
  // Where a bare file's record is read for view_node: the descents read each level's
  // node into its own, where it stays for the finger.
  NodeImage scratch_;
  std::array<NodeImage, kMaxIndexDepth> path_scratch_;

  // A copy of the leaf the cursor or the finger last reached (record 0: none), taken
  // with its stamp when a command reaches a leaf: the steps and finds that stay in it
  // go on from the copy while the stamp says the record is unchanged, without a view.
  // This index's own writes drop it; a bare file has no stamps, so there a change made
  // to the record by other means goes unseen (as with any copy of it).
  NodeImage memory_;
  int memory_recno_ = 0;
  uint64_t memory_stamp_ = 0;
  // Copies node_ (the view of recno) into memory_.
  void hold_node(int recno);
  // Makes memory_ hold leaf recno, as it is now: the copy when its stamp is the
  // record's, else a view of it.
  void hold_leaf(int recno);
  bool memory_current(int recno) const {
    return memory_recno_ == recno && file_.stamp(recno) == memory_stamp_;
  }

  // The finger: the leaf the last find, first, last or step reached, with the path a
  // descent from the root takes to it (path_node_ and path_child_) and the
  // range of keys whose descent takes that path, its fences: lower <= key < upper, each
  // end a key of a node on the path (or none). A find of a key within the fences ends in
  // the leaf whatever the rest of the tree holds. So while every key of the leaf lies
  // within the fences, find_in_last_leaf takes a key between the leaf's first and last
  // keys from the leaf's copy, without the descent, and gives what the descent would. The
  // fences are worked out on the finger's first use, from the path's nodes: over the
  // pager their records (cached, so nothing is read), on a bare file the copies the
  // descent read them into. A step along the leaf chain to a neighbour under the same
  // parent moves the finger there with the fences of that child; a step beyond the
  // parent, or fences that cannot be kept (a key longer than a bound holds), leave no
  // finger until the next descent. The finger holds while the leaf keeps its stamp and
  // this index writes nothing (its writes drop it); the nodes of its path are taken as
  // unchanged, so a change to the index file by other means, a rollback among them, is
  // to be followed by reset().
  static constexpr size_t kBoundBytes = 16;
  struct KeyBound {
    bool bounded = false;  // false: no bound on this side
    uint8_t length = 0;
    std::array<char, kBoundBytes> bytes{};
    std::string_view key() const { return {bytes.data(), length}; }
  };
  // kPending: only the path is known (until the finger's first use); kWithin: the
  // leaf's keys are known to lie within the fences, which are not kept; kKnown: the
  // fences are kept.
  enum class Fences : uint8_t { kNone, kPending, kWithin, kKnown };
  struct Finger {
    int leaf = 0;  // 0: none
    uint64_t leaf_stamp = 0;
    Fences fences = Fences::kNone;
    // The fences of the path down to the parent (all of it but the last level).
    KeyBound parent_lower, parent_upper;
    KeyBound lower, upper;
    // Every key of the leaf lies within the fences.
    bool leaf_within = false;
  };
  Finger finger_;
  // The finger made from the descent just made to leaf (its copy in memory_), its
  // fences pending.
  void set_finger(int leaf);
  // The view of the path's node at depth i (internal) as the descent went through it.
  NodeView path_view(int i);
  bool leaf_within_fences() const;
  // Whether the finger is there, with its leaf unchanged.
  bool finger_current() const;
  // Whether the leaf's copy is the finger's and every key of it lies within the fences
  // (worked out from the path first when pending); finger_serves_leaf also whether the
  // copy is current: then the finger serves a find of any key of its leaf.
  bool finger_within();
  bool finger_serves_leaf();
  // Whether the finger's fences are kept (worked out from the path first when not),
  // for a step to a neighbour.
  bool finger_fenced();
  // From the path's nodes: whether the leaf's keys lie within the fences, and the
  // fences themselves.
  bool leaf_within_path();
  bool fence_finger();
  // The fences of the finger parent's child by the finger's child + delta, when that
  // child is `to`, linked to the parent (parent_link its link); false otherwise.
  bool next_child_fences(int to, int delta, KeyBound* lower, KeyBound* upper, int parent_link);
  // Moves the finger to that child (memory_ its copy), with those fences.
  void move_finger(int to, int delta, const KeyBound& lower, const KeyBound& upper);
  // With the cursor's step along the leaf chain from leaf `from` to leaf `to` (memory_
  // its copy): when the finger is on `from` and `to` is the child of its parent by
  // child + delta, the finger moves there; else it goes.
  void step_finger(int from, int to, int delta);
  // A find of key from the finger: a key between the first and last keys of its leaf,
  // or within its right neighbour's (see below). False when the finger cannot take it.
  bool find_in_last_leaf(std::string_view key);
  // With the cursor on the finger's last entry and key past it: moves the finger to its
  // right neighbour when that leaf, sound and linked back, spans key and is the next
  // child of the finger's parent, whose fences hold key; false otherwise (node_ may then
  // be the neighbour).
  bool finger_to_right_neighbour(std::string_view key);
  // Whether key lies between the first and last keys of node.
  static bool spans(const NodeView& node, std::string_view key);
  // Whether node, read through the right link of leaf `from`, continues the leaf chain:
  // a leaf with keys, linked back to `from`, whose first key comes after last (from's
  // last key; nullptr when from has none).
  static bool continues_leaf_chain(const NodeView& node, int from, const std::string_view* last);
  static bool within(const KeyBound& lower, const KeyBound& upper, std::string_view key) {
    return (!lower.bounded || compare_keys(key, lower.key()) >= 0) &&
           (!upper.bounded || compare_keys(key, upper.key()) < 0);
  }
  // Narrows [lower, upper) by the range of child j of node; false when a bound is longer
  // than a KeyBound holds.
  static bool narrow(KeyBound* lower, KeyBound* upper, const NodeView& node, int j);

  // The internal levels of recent descents from the root, by key: the nodes on the way
  // (the root first, then the leaf reached), the child taken in each internal one, and
  // the pager's stamp of each internal node. While the root is the same and every
  // internal node on the path keeps its stamp, a descent for the key goes through the
  // same bytes, so it takes the same children and reaches the same leaf, with nothing to
  // throw; a find then starts at the leaf with the path as the descent left it. Only over
  // the pager (a bare file has no stamps) and for keys of up to 8 bytes. A header load
  // starts a new epoch: next_node_ may then be smaller, and a node past it is a damage the
  // descent reports. Within an epoch next_node_ only grows, which leaves every checked
  // pointer of an unchanged node in range and its layout check passed.
  static constexpr int kDescentLevels = 4;  // internal levels kept
  static constexpr int kDescentSlotBits = 14;
  struct Descent {
    uint64_t key = 0;    // the key's bytes, zero-padded
    uint32_t epoch = 0;  // 0: empty
    uint8_t key_length = 0;
    uint8_t levels = 0;  // internal nodes on the path, 1 to kDescentLevels
    std::array<uint8_t, kDescentLevels> children{};
    std::array<int16_t, kDescentLevels + 1> nodes{};
    std::array<uint64_t, kDescentLevels> stamps{};
  };
  static_assert(sizeof(Descent) <= 64);
  // Zeroed memory is an empty memo, as calloc gives it (a new block's pages come zeroed).
  struct FreeMemory {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<Descent[], FreeMemory> descents_;
  // The memo is made once finds have gone down from the root this many times: a run that
  // seldom descends (a walk) does without its megabyte.
  static constexpr int kDescentsBeforeMemo = 256;
  int descents_without_memo_ = 0;
  uint32_t descent_epoch_ = 1;
  // The memo's slot for key, or nullptr when a key of its length is not kept.
  Descent* descent_slot(std::string_view key, uint64_t* packed);
  // Whether slot holds a descent for key (packed as the slot keeps it) that is still true.
  bool descent_holds(const Descent& slot, std::string_view key, uint64_t packed) const;

  // Nodes whose layout has passed the load-time check, by record: the last node record
  // they were checked against (0: none) and what tells the same bytes again, the
  // pager's stamp of the record or, without one (a bare file), the bytes checked. The
  // check depends on nothing else and passes for every later, larger last record, so the
  // same bytes need no second check. A node this index changed in place from checked
  // bytes, in a way that keeps the layout sound, is entered with its new bytes.
  struct CheckedNode {
    int last_record = 0;
    uint64_t stamp = 0;
    std::unique_ptr<NodeImage> image;
  };
  std::vector<CheckedNode> checked_;
  bool layout_checked(int recno, const uint8_t* bytes, uint64_t stamp) const;
  void remember_checked(int recno, const uint8_t* bytes, uint64_t stamp);

  // The checks of the caches (kCheckCaches), each against the plain way.
  struct PlainDescent {
    int leaf = 0;
    int depth = 0;
    std::array<int, kMaxIndexDepth> nodes{};
    std::array<int, kMaxIndexDepth> child{};
    NodeSearch at;
  };
  // The descent for key as an engine without caches makes it: every node read into
  // memory and checked whole, from the root. Throws DeviceError as the descent does.
  PlainDescent plain_descent(std::string_view key) const;
  // plain_descent, a damage it meets a difference (what: the fast way's answer).
  PlainDescent checked_descent(std::string_view key, const char* what, int recno) const;
  // Record recno read into image (nothing of the engine's state changes).
  void plain_read(int recno, NodeImage* image) const;
  [[noreturn]] void cache_differs(const std::string& what, int recno) const;
  void check_leaf_copy(int recno) const;
  void check_found(const char* what, std::string_view key, int leaf, const NodeSearch& r) const;
  void check_entries_ahead(const EntryAhead* out, int n) const;
  void check_taken(char command) const;
};

// Typed calls: each sets the interface variables of one command and performs it with
// index_request; those returning bool give index_found == 1.
// G: on success entry_recno and found_key are the entry's.
bool index_find(KeyedIndex& index, std::string_view key);
// I: false when the key was new (and is now inserted), true when it was present.
bool index_insert(KeyedIndex& index, const std::string& key, int recno);
// D: true when the key was present (and is now deleted).
bool index_remove(KeyedIndex& index, const std::string& key);
// F and N: the cursor on the first entry, then on each following one.
bool index_first(KeyedIndex& index);
bool index_next(KeyedIndex& index);
// C: stamps the header and closes the index file.
void index_close(KeyedIndex& index);

}  // namespace quillary
