// Structural check of the index file and the checking tool's driver. The walk goes level
// by level from the root, taking each level's nodes in the order their parents list
// them, and marks every record it meets, so a node reached twice (a cycle or a shared
// child) is reported once and never followed again; the free list walk uses the same
// marks. Nothing is ever written.
#include "data/index_checker.h"

#include <errno.h>

#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "data/coding.h"
#include "data/file_names.h"
#include "data/history.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/transaction_file.h"
#include "platform/errors.h"
#include "platform/file_system.h"

namespace quillary {

// ---------------------------------------------------------------------------------------
// Reading the files

namespace {

// The records of a file opened for reading only (zeros past the end).
class FileRecordReader : public IndexRecordReader {
 public:
  FileRecordReader(FileSystem& fs, int record_length) : fs_(fs), record_length_(record_length) {}
  // A reader that was never opened still has fd_ at -1 and has nothing to close.
  ~FileRecordReader() override {
    if (fd_ >= 0) fs_.close(fd_);
  }
  // Copying is deleted because two readers with the same descriptor would both close it.
  FileRecordReader(const FileRecordReader&) = delete;
  FileRecordReader& operator=(const FileRecordReader&) = delete;

  // Returns 0 or the errno value of the failed open.
  int open(const std::string& path) {
    // The path is kept before the open is tried, since the errors thrown by read and length_bytes
    // name the file by it.
    path_ = path;
    return fs_.open_read(path, &fd_);
  }
  int record_length() const override { return record_length_; }

  void read(int recno, uint8_t* buf) override {
    // The buffer is cleared first and the byte count in got is not looked at afterwards, so a
    // short read leaves zeros in the rest of the record instead of raising an error.
    std::memset(buf, 0, record_length_);
    if (fd_ < 0 || recno < 1) {
      throw DeviceError{error_code::kDeviceIo, path_ + ": read record " + std::to_string(recno)};
    }
    // Records are numbered from 1, so record 1 starts at offset 0 and record 3 at twice the record
    // length. The cast comes before the multiplication so that the product is worked out in off_t
    // and not in int.
    const off_t at = static_cast<off_t>(recno - 1) * record_length_;
    size_t got = 0;
    if (int err = fs_.pread(fd_, buf, record_length_, at, &got); err != 0) {
      throw DeviceError{
          error_code_for_errno(err),
          path_ + ": read record " + std::to_string(recno) + ": " + std::strerror(err)};
    }
  }

  long long length_bytes() override {
    off_t size = 0;
    if (fd_ < 0 || fs_.file_size(fd_, &size) != 0) {
      throw DeviceError{error_code::kDeviceIo, path_ + ": size"};
    }
    return size;
  }

 private:
  FileSystem& fs_;
  int record_length_;
  int fd_ = -1;
  std::string path_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// check_index

namespace {

// Makes key bytes fit for one line of text. The backslash is escaped too, so an escape in the
// output can't be mistaken for key text: a backslash prints as \x5C and a zero byte as \x00. The
// loop variable is unsigned so that bytes from 128 up don't reach the format as negative numbers.
std::string printable(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// A reference to a node from the level above.
struct NodeRef {
  int recno = 0;
  int parent = 0;
  bool has_separator = false;  // false for the root and a leftmost first pointer
  // Held as its own string because the parent's image is gone by the time the next level is loaded
  // and compared with it.
  std::string separator;
};

// A node image together with its record number, which the link tests and the messages need.
struct LoadedNode {
  int recno = 0;
  NodeImage image;
};

// The state of one check. read_header must succeed first, since it sets last_ and sizes state_,
// which both walks index by record number. Findings go straight into the caller's result, and the
// options are held by reference, so both must outlive the checker.
class Checker {
 public:
  Checker(IndexRecordReader& file, const IndexCheckOptions& options, IndexCheck* result)
      : file_(file), options_(options), r_(*result) {}

  void run() {
    if (!read_header()) return;
    // Root 0 means an empty tree, in which case records 2 to last_ all have to be on the free
    // list.
    if (r_.header.root() != 0) walk_tree();
    walk_free_list();
    // This must come after both walks. With next_node 5, records 2, 3 and 4 each need a mark by
    // now. A walk that stopped early leaves the records behind the break unmarked, so one broken
    // pointer can bring several of these messages with it.
    for (int recno = 2; recno <= last_; ++recno) {
      if (state_[recno] == kUnseen) problem(recno, "neither in the tree nor on the free list");
    }
  }

 private:
  enum : uint8_t { kUnseen, kInTree, kFree };

  void problem(int recno, const std::string& what) {
    r_.problems.push_back("record " + std::to_string(recno) + ": " + what);
  }

  // Returns false when the header gives no usable bounds for the walks; run then stops with just
  // the problems found here.
  bool read_header() {
    uint8_t h[kIndexRecordSize];
    file_.read(1, h);
    IndexHeader& info = r_.header;
    info = decode_index_header(h);
    if (!info.signature_ok) {
      if (file_.length_bytes() > kIndexRecordSize) {
        problem(1, "no signature over a file with nodes (the program stops on it)");
      } else {
        problem(1,
                "no signature (the next opening makes a new, empty index unless the "
                "master file holds records)");
      }
      return false;
    }
    bool ok = true;
    // Returns before last_ is set, because next_node is the bound for the range tests below and
    // for the size of state_.
    if (info.next_node < 2) {
      problem(1, "next_node " + std::to_string(info.next_node) + " below 2");
      return false;
    }
    // next_node is one past the highest record in use, so a value of 2 gives last_ 1, an index
    // with no nodes.
    last_ = info.next_node - 1;
    // A bad free_head and a bad root are both reported before the function gives up, hence the
    // flag instead of an early return.
    if (info.free_head != 0 && (info.free_head < 2 || info.free_head > last_)) {
      problem(1, "free_head " + std::to_string(info.free_head) + " out of range");
      ok = false;
    }
    if (info.root() != 0 && (info.root() < 2 || info.root() > last_)) {
      problem(1, "root " + std::to_string(info.root()) + " out of range");
      ok = false;
    }
    // Slots after the first are expected to be 0. One in use is reported but doesn't stop the
    // walks, which start from the first root alone.
    for (int k = 1; k < index_header::kRootSlots; ++k) {
      if (info.roots[k] != 0) problem(1, "root slot " + std::to_string(k + 1) + " in use");
    }
    // One element more than last_, so a record number is used as the subscript directly; elements
    // 0 and 1 stay unused.
    state_.assign(last_ + 1, kUnseen);
    return ok;
  }

  // Keeps one level of references at a time: load_level turns them into nodes, check_level
  // compares neighbours, and the pointers of those nodes become the next level. It ends at the
  // leaves or when no node of a level could be loaded.
  void walk_tree() {
    std::vector<NodeRef> level{{r_.header.root(), 0, false, {}}};
    for (int depth = 0; !level.empty(); ++depth) {
      // The marks already end a cycle; this limit is for a long chain of distinct records.
      if (depth >= kMaxIndexDepth) {
        problem(level.front().recno, "tree deeper than 16 levels");
        return;
      }
      std::vector<LoadedNode> nodes = load_level(level, depth);
      // Beyond the end of the walk this guards the front() and back() calls below and in
      // check_level. The depth in the result then stays at the last level that had a usable node.
      if (nodes.empty()) return;
      r_.depth = depth + 1;
      // The first usable node decides what kind the level is, and the others are measured against
      // it.
      const bool leaf_level = nodes.front().image.is_leaf();
      check_level(nodes);
      if (options_.dump) dump_level(nodes, depth);
      std::vector<NodeRef> below;
      for (size_t i = 0; i < nodes.size(); ++i) {
        const NodeImage& node = nodes[i].image;
        const int recno = nodes[i].recno;
        const int n = node.key_count();
        // A node of the other kind is neither counted nor followed, so records that only it leads
        // to are left without the tree mark.
        if (node.is_leaf() != leaf_level) {
          problem(recno, "leaf and internal nodes on one level");
          continue;
        }
        if (leaf_level) {
          ++r_.leaves;
          r_.keys += n;
          if (options_.collect_entries) {
            for (int s = 1; s <= n; ++s) {
              r_.entries.push_back({std::string(node.key(s)), node.pointer_after(s)});
            }
          }
          continue;
        }
        ++r_.internal_nodes;
        // Nodes of an internal level share one first pointer, that of the leftmost node below. It
        // is queued once, from the first node; queuing it from the others would make load_level
        // report it as reached twice. If the first node has 7 there and the second has 9, the
        // second is reported and 9 is not followed from there.
        if (i == 0) {
          below.push_back({node.first_pointer(), recno, false, {}});
        } else if (node.first_pointer() != nodes.front().image.first_pointer()) {
          problem(recno, "first pointer " + std::to_string(node.first_pointer()) +
                             " is not the leftmost node of the level below");
        }
        // Each key brings the pointer after it, and the key itself goes along as the separator the
        // child must start with. With three keys the first node queues four references and a later
        // node three.
        for (int s = 1; s <= n; ++s) {
          below.push_back({node.pointer_after(s), recno, true, std::string(node.key(s))});
        }
      }
      if (leaf_level) return;
      level = std::move(below);
    }
  }

  // Reads and tests the nodes of one level, in reference order. A node is left out when its
  // pointer, layout or key count is unusable; a wrong parent link, separator or fill is reported
  // but the node stays in, so its children are still walked.
  std::vector<LoadedNode> load_level(const std::vector<NodeRef>& level, int depth) {
    std::vector<LoadedNode> nodes;
    for (const NodeRef& ref : level) {
      // Has to come before state_ is indexed. The problem is booked on the parent, as that is the
      // record holding the bad pointer.
      if (ref.recno < 2 || ref.recno > last_) {
        problem(ref.parent, "pointer " + std::to_string(ref.recno) + " outside the nodes");
        continue;
      }
      if (state_[ref.recno] != kUnseen) {
        problem(ref.recno, "reached twice (a cycle or a shared node), from record " +
                               std::to_string(ref.parent));
        continue;
      }
      // Marked before the layout is tested, so a damaged node that the tree does reach isn't
      // reported a second time as belonging nowhere.
      state_[ref.recno] = kInTree;
      LoadedNode loaded;
      loaded.recno = ref.recno;
      file_.read(ref.recno, loaded.image.bytes.data());
      const NodeImage& node = loaded.image;
      // The layout is tested before the key count, links and keys are taken from the image, since
      // those depend on what the record's bytes say.
      if (const char* bad = check_node_layout(node, ref.recno, last_)) {
        problem(ref.recno, bad);
        continue;
      }
      const int n = node.key_count();
      // The root is exempt: it may be empty, has no separator, and its parent link isn't compared.
      if (depth > 0) {
        if (n == 0) {
          problem(ref.recno, "empty node below the root");
          continue;
        }
        if (node.parent_link() != ref.parent) {
          problem(ref.recno, "parent link " + std::to_string(node.parent_link()) + ", expected " +
                                 std::to_string(ref.parent));
        }
        // A separator has to equal the first key of the node it leads to. key(1) exists here
        // because empty nodes were dropped just above.
        if (ref.has_separator && node.key(1) != ref.separator) {
          problem(ref.parent, "separator \"" + printable(ref.separator) +
                                  "\" differs from the first key \"" + printable(node.key(1)) +
                                  "\" of record " + std::to_string(ref.recno));
        }
      }
      const int limit =
          node.is_leaf() ? index_limit::kLeafTrailerMax : index_limit::kInternalTrailerMax;
      if (n > 0 && node.trailer_position() > limit) {
        problem(ref.recno,
                "over the fill limit (trailer at " + std::to_string(node.trailer_position()) + ")");
      }
      nodes.push_back(loaded);
    }
    return nodes;
  }

  // Compares each node with its neighbour; the caller makes sure there is at least one. Nodes that
  // load_level left out are missing here too: if 6 was dropped from 5, 6, 7, then 5 is expected to
  // link to 7 and its link to 6 is reported as well.
  void check_level(const std::vector<LoadedNode>& nodes) {
    if (nodes.front().image.left_link() != 0) {
      problem(nodes.front().recno, "leftmost node has a left link");
    }
    if (nodes.back().image.right_link() != 0) {
      problem(nodes.back().recno, "rightmost node has a right link");
    }
    for (size_t i = 1; i < nodes.size(); ++i) {
      const LoadedNode& u = nodes[i - 1];
      const LoadedNode& v = nodes[i];
      if (u.image.right_link() != v.recno) {
        problem(u.recno, "right link " + std::to_string(u.image.right_link()) + ", expected " +
                             std::to_string(v.recno));
      }
      if (v.image.left_link() != u.recno) {
        problem(v.recno, "left link " + std::to_string(v.image.left_link()) + ", expected " +
                             std::to_string(u.recno));
      }
      const int un = u.image.key_count();
      // Equal keys count as a problem too, so keys must strictly rise from one node to the next.
      // The count tests keep key(un) and key(1) within the node.
      if (un > 0 && v.image.key_count() > 0 && compare_keys(u.image.key(un), v.image.key(1)) >= 0) {
        problem(v.recno, "first key not above the last key of record " + std::to_string(u.recno));
      }
    }
  }

  void dump_level(const std::vector<LoadedNode>& nodes, int depth) {
    std::ostream& out = *options_.dump;
    for (const LoadedNode& ln : nodes) {
      const NodeImage& node = ln.image;
      out << "level " << depth << " record " << ln.recno << (node.is_leaf() ? " leaf" : " internal")
          << " keys " << node.key_count() << " first " << node.first_pointer() << " left "
          << node.left_link() << " parent " << node.parent_link() << " right " << node.right_link()
          << "\n";
      for (int s = 1; s <= node.key_count(); ++s) {
        out << "  " << printable(node.key(s)) << " " << node.pointer_after(s) << "\n";
      }
    }
  }

  // Follows the links from free_head until a 0. It stops at the first bad link, and since a record
  // is marked before the next link is taken, a cycle ends at the second visit. With free_head 9, a
  // link to 4 in record 9 and 0 in record 4, two free records are counted.
  void walk_free_list() {
    int recno = r_.header.free_head;
    // The record holding the link being followed, to blame if it is out of range; the first link
    // is in the header, record 1.
    int from = 1;
    while (recno != 0) {
      if (recno < 2 || recno > last_) {
        problem(from, "free list link " + std::to_string(recno) + " out of range");
        return;
      }
      if (state_[recno] == kInTree) {
        problem(recno, "on the free list and in the tree");
        return;
      }
      if (state_[recno] == kFree) {
        problem(recno, "on the free list twice (a cycle)");
        return;
      }
      state_[recno] = kFree;
      ++r_.free_records;
      uint8_t buf[kIndexRecordSize];
      file_.read(recno, buf);
      from = recno;
      // A free record carries the number of the next one at its very start.
      recno = get_i16(buf);
    }
  }

  IndexRecordReader& file_;
  const IndexCheckOptions& options_;
  IndexCheck& r_;
  int last_ = 1;
  std::vector<uint8_t> state_;
};

}  // namespace

IndexCheck check_index(IndexRecordReader& index, const IndexCheckOptions& options) {
  IndexCheck result;
  Checker(index, options, &result).run();
  return result;
}

// Two passes: each entry must point at a master record with the same key, and each employee with a
// name entry must have entries for the four quarters. A quarter entry without a name entry isn't
// reported here.
void check_against_master(const std::vector<IndexEntry>& entries, IndexRecordReader& master,
                          std::vector<std::string>* problems) {
  const int count = record_count_for_length(master.length_bytes(), kMasterRecordLength);
  std::set<std::string> keys;
  for (const IndexEntry& e : entries) keys.insert(e.key);
  std::vector<uint8_t> buf(master.record_length());
  for (const IndexEntry& e : entries) {
    const std::string where = "entry \"" + printable(e.key) + "\": ";
    // Tested before the read; record 1 is not a valid target, and zero or negative pointers fail
    // here too.
    if (e.pointer < 2 || e.pointer > count) {
      problems->push_back(where + "record " + std::to_string(e.pointer) +
                          " outside the master file (records 2 to " + std::to_string(count) + ")");
      continue;
    }
    master.read(e.pointer, buf.data());
    const std::string master_key(reinterpret_cast<const char*>(buf.data()), kMasterKeyWidth);
    if (master_key != e.key) {
      problems->push_back(where + "record " + std::to_string(e.pointer) + " holds master key \"" +
                          printable(master_key) + "\"");
    }
  }
  for (const IndexEntry& e : entries) {
    if (e.key.size() != 4 || e.key[3] != '!') continue;
    // An entry "007!" calls for "0071", "0072", "0073" and "0074", and each one absent gives its
    // own problem.
    for (char q = '1'; q <= '4'; ++q) {
      const std::string quarter = e.key.substr(0, 3) + q;
      if (keys.count(quarter) == 0) {
        problems->push_back("employee \"" + printable(e.key.substr(0, 3)) + "\": no entry \"" +
                            printable(quarter) + "\"");
      }
    }
  }
}

// Follows the file reader in giving zeros past the end, but a record number below 1 gives a zeroed
// record here instead of an error.
void BytesRecordReader::read(int recno, uint8_t* buf) {
  std::memset(buf, 0, record_length_);
  if (recno < 1) return;
  const size_t at = static_cast<size_t>(recno - 1) * record_length_;
  // Without this the subtraction below would wrap around, both sides being unsigned.
  if (at >= bytes_.size()) return;
  // The last record may be partial: with 10 bytes and a record length of 8, record 2 gets 2 bytes
  // and keeps 6 zeros.
  std::memcpy(buf, bytes_.data() + at, std::min(bytes_.size() - at, size_t(record_length_)));
}

namespace {

// The key is the first kMasterKeyWidth bytes, which the buffer must hold. The length is given
// explicitly, so zero bytes in a damaged key are kept and show up in the message.
std::string record_key(const std::vector<uint8_t>& buf) {
  return std::string(reinterpret_cast<const char*>(buf.data()), kMasterKeyWidth);
}

// The length test of a record file: a partial last record is reported, except a name
// record's missing reserved bytes (a master file whose last record is a name record).
void check_whole_records(IndexRecordReader& file, const char* name, std::vector<uint8_t>& buf,
                         std::vector<std::string>* problems) {
  const long long length = file.length_bytes();
  const int size = file.record_length();
  const long long rest = length % size;
  if (rest == 0) return;
  // For 300 bytes in records of 128, the rest is 44 and the partial record is number 3. The cap is
  // applied in long long, before the value is narrowed to int.
  const int last = static_cast<int>(std::min<long long>(length / size + 1, kMaxRecordNumber));
  file.read(last, buf.data());
  // The exception needs the exact length as well as a key ending in '!', so a name record cut at
  // any other point is still reported.
  const bool name_record_tail =
      size == kMasterRecordLength && rest == kNameRecordWritten && buf[kMasterKeyWidth - 1] == '!';
  if (name_record_tail) return;
  problems->push_back(std::string(name) + ": partial last record " + std::to_string(last) + " (" +
                      std::to_string(rest) + " of " + std::to_string(size) + " bytes)");
}

}  // namespace

// Tests the records by themselves, with no regard to the index. Record 1 is skipped because it is
// a placeholder.
void check_master_records(IndexRecordReader& master, std::vector<std::string>* problems) {
  std::vector<uint8_t> buf(kMasterRecordLength);
  check_whole_records(master, kMasterFileName, buf, problems);
  const int count = record_count_for_length(master.length_bytes(), kMasterRecordLength);
  for (int r = 2; r <= count; ++r) {
    master.read(r, buf.data());
    const std::string where = "QUILLR.DAT record " + std::to_string(r) + ": ";
    const std::string key = record_key(buf);
    if (!well_formed_master_key(key)) {
      problems->push_back(where + "key \"" + printable(key) + "\" is not a master key");
      continue;
    }
    // A name record isn't decoded as a quarter, so its bytes aren't tested as amounts.
    if (key.back() == '!') continue;
    MasterRecord m;
    decode_quarter_record(buf.data(), m);
    if (!amounts_finite(m)) problems->push_back(where + "amounts that are not numbers");
  }
}

void check_transaction_records(IndexRecordReader& trans, std::vector<std::string>* problems) {
  std::vector<uint8_t> buf(kTransRecordLength);
  check_whole_records(trans, kTransFileName, buf, problems);
  // Plain division leaves a partial last record out of the loop; check_whole_records has already
  // dealt with it.
  const long long whole =
      std::min<long long>(trans.length_bytes() / kTransRecordLength, kMaxRecordNumber);
  for (int r = 2; r <= whole; ++r) {
    trans.read(r, buf.data());
    const std::string where = "QUILLRTN.TRN record " + std::to_string(r) + ": ";
    const std::string key = record_key(buf);
    // A name key is well formed in the master file but wrong here, as a transaction belongs to a
    // quarter. There is no skip after this problem, so a record with a bad key has its amounts
    // tested too.
    if (!well_formed_master_key(key) || key.back() == '!') {
      problems->push_back(where + "key \"" + printable(key) +
                          "\" is not an employee number and quarter");
    }
    TransactionRecord t;
    decode_transaction(buf.data(), t);
    if (!amounts_finite(t)) problems->push_back(where + "amounts that are not numbers");
  }
}

// Lists name records in the master file that the index doesn't lead to. Key and record number are
// matched as a pair, so of two name records with the same key, the one the entry doesn't point at
// is still listed.
std::vector<std::string> unreached_name_records(const std::vector<IndexEntry>& entries,
                                                IndexRecordReader& master) {
  std::set<std::pair<std::string, int>> reached;
  for (const IndexEntry& e : entries) reached.insert({e.key, e.pointer});
  std::vector<std::string> unreached;
  std::vector<uint8_t> buf(kMasterRecordLength);
  const int count = record_count_for_length(master.length_bytes(), kMasterRecordLength);
  for (int r = 2; r <= count; ++r) {
    master.read(r, buf.data());
    const std::string key = record_key(buf);
    if (!well_formed_master_key(key) || key.back() != '!') continue;
    if (reached.count({key, r}) == 0) {
      unreached.push_back(printable(key) + " (record " + std::to_string(r) + ")");
    }
  }
  return unreached;
}

std::string index_summary(const IndexCheck& c) {
  std::ostringstream out;
  out << "keys " << c.keys << ", leaves " << c.leaves << ", internal nodes " << c.internal_nodes
      << ", depth " << c.depth << ", free records " << c.free_records;
  return out.str();
}

// Returns 0 for consistent files, 1 when problems were found and 2 when the check couldn't be
// carried out. The lock and the interrupted work are looked at before the data files are.
int run_index_check(const std::string& dir, bool dump, std::ostream& out) {
  // Readers share the data drive's lock; the program holds it alone while it runs.
  PosixFileSystem fs;
  int lock_fd = -1;
  const int lock_err = fs.lock(dir + "/" + kLockFileName, false, &lock_fd);
  // Gives up the lock on every way out of the function; a descriptor still at -1 is left alone.
  struct Unlock {
    PosixFileSystem& fs;
    int fd;
    ~Unlock() {
      if (fd >= 0) fs.close(fd);
    }
  } unlock{fs, lock_fd};
  // Just the lock being held elsewhere ends the run here; after another lock error the steps below
  // go on and report their own failures.
  if (lock_err == EWOULDBLOCK) {
    out << dir << ": the payroll files are in use by the program; check them after it has "
        << "ended\n";
    return 2;
  }
  bool waits = false;
  std::string damage;
  // Asked before the files are checked, because a half-finished change would show up as damage
  // that the program's next start undoes.
  if (const int err = work_waits(fs, dir, committed_file_names(), &waits, &damage); err != 0) {
    out << dir << "/" << kLogFileName << ": " << file_error_text(err) << "\n";
    return 2;
  }
  if (!damage.empty()) {
    // The program's start stops on it, every file left as it is.
    out << dir << "/" << damage << "; the program stops on it until it is taken away\n";
    return 1;
  }
  if (waits) {
    out << dir << ": a change to the payroll files was interrupted; start the program once "
        << "to undo it, then check again\n";
    return 2;
  }
  // The lock is held until this call has returned, since unlock is destroyed after the result has
  // been worked out.
  return check_data_directory(dir, dump, out);
}

namespace {

// Whether a master file holds a data record (more than the placeholder record 1).
bool holds_records(IndexRecordReader& master) {
  // One byte beyond record 1 is enough, so a master file with just a partial second record counts
  // as holding records.
  return master.length_bytes() > kMasterRecordLength;
}

void print_header(const IndexCheck& check, const std::string& index_path, std::ostream& out) {
  const IndexHeader& h = check.header;
  out << index_path << "\n";
  // The dates and times are bytes from the file like the keys, so they go through the same
  // escaping.
  out << "created " << printable(h.created_date) << ", last opened " << printable(h.last_open_date)
      << " " << printable(h.last_open_time) << "\n";
  out << "root " << h.root() << ", next_node " << h.next_node << ", free_head " << h.free_head
      << "\n";
  out << index_summary(check) << "\n";
}

// The name records no entry reaches, in one line, and the history's warnings.
void print_warnings(const std::vector<std::string>& unreached,
                    const std::vector<std::string>& history, std::ostream& out) {
  for (const std::string& w : history) out << "warning: " << w << "\n";
  if (unreached.empty()) return;
  out << "warning: " << unreached.size() << " name record" << (unreached.size() == 1 ? "" : "s")
      << " that no index entry reaches (deleted employees, or lost entries):";
  for (const std::string& u : unreached) out << " " << u;
  out << "\n";
}

}  // namespace

int check_data_directory(const std::string& dir, bool dump, std::ostream& out) {
  PosixFileSystem fs;
  return check_data_directory(fs, dir, dump, out);
}

int check_data_directory(FileSystem& fs, const std::string& dir, bool dump, std::ostream& out) {
  const std::string index_path = dir + "/" + kIndexFileName;
  const std::string master_path = dir + "/" + kMasterFileName;
  const std::string trans_path = dir + "/" + kTransFileName;
  try {
    // The master file is opened before the index because what a missing or empty index means
    // depends on whether there are master records beside it.
    FileRecordReader master(fs, kMasterRecordLength);
    const int master_err = master.open(master_path);
    // A missing master file is no failure yet; it is judged later, once the number of keys in the
    // index is known.
    if (master_err != 0 && master_err != ENOENT) {
      out << master_path << ": " << file_error_text(master_err) << "\n";
      return 2;
    }
    const bool have_master = master_err == 0;
    const bool master_records = have_master && holds_records(master);
    FileRecordReader index(fs, kIndexRecordSize);
    IndexCheck check;
    if (int err = index.open(index_path); err != 0) {
      out << index_path << ": " << file_error_text(err) << "\n";
      // Without master records a missing index leaves nothing to compare and the run ends. With
      // them it becomes a problem and the check goes on with no entries, so the name records are
      // then all listed as unreached.
      if (err != ENOENT || !master_records) return 2;
      check.problems.push_back(index_path + ": missing beside a master file with records");
    } else {
      // The dump is written during the walk but the summary is known only after it, so the dump is
      // held back to be printed below the header lines.
      std::ostringstream dumped;
      IndexCheckOptions options;
      options.dump = dump ? &dumped : nullptr;
      options.collect_entries = true;
      check = check_index(index, options);
      print_header(check, index_path, out);
      out << dumped.str();
      if (master_records && index.length_bytes() <= kIndexRecordSize) {
        check.problems.push_back("record 1: no nodes beside a master file with records");
      }
    }

    std::vector<std::string> unreached;
    if (have_master) {
      out << "cross-checked with " << master_path << " ("
          << record_count_for_length(master.length_bytes(), kMasterRecordLength) << " records)\n";
      check_against_master(check.entries, master, &check.problems);
      unreached = unreached_name_records(check.entries, master);
    }
    // Taken at this point so that it covers the index and its cross-check alone. Problems added
    // later, in master records, transactions or history, don't bring up the advice to rebuild the
    // index.
    const bool index_damaged = !check.ok();
    if (have_master) {
      check_master_records(master, &check.problems);
    } else if (check.keys > 0) {
      // A new file set has an empty index and no master file; entries without one are
      // a lost master file, which no rebuild of the index brings back.
      check.problems.push_back(master_path + ": missing while the index lists " +
                               std::to_string(check.keys) +
                               (check.keys == 1 ? " entry" : " entries"));
    }
    FileRecordReader trans(fs, kTransRecordLength);
    if (const int err = trans.open(trans_path); err == 0) {
      // Transaction problems join the common list, whereas a missing transaction file is accepted
      // without a message.
      check_transaction_records(trans, &check.problems);
    } else if (err != ENOENT) {
      out << trans_path << ": " << file_error_text(err) << "\n";
      return 2;
    }

    const HistoryDirectoryCheck history = check_history_directory(fs, dir);
    for (const std::string& line : history.lines) out << line << "\n";
    for (const std::string& p : history.problems) check.problems.push_back(p);
    for (const std::string& p : check.problems) out << p << "\n";
    print_warnings(unreached, history.warnings, out);
    if (check.ok()) {
      out << "consistent\n";
      return 0;
    }
    out << check.problems.size() << " problem" << (check.problems.size() == 1 ? "" : "s") << "\n";
    if (index_damaged && have_master) {
      out << "the index can be rebuilt from the master file: quillary-check --rebuild " << dir
          << "\n";
    }
    return 1;
  } catch (const DeviceError& e) {
    out << e.where << "\n";
    return 2;
  }
}

}  // namespace quillary
