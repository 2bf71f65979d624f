// The structural check of an index file, and its cross-check against the employee
// master file. Reads records only, through a reader that never writes, so it can look
// at the files of a live data directory (the quillary-check tool) as well as at the
// file an engine under test has just changed.
//
// What a consistent index is: a valid header; every node well formed (index_node.h)
// with keys rising inside it and along its level; every separator equal to its child's
// first key; parent links and both sibling links right; a leaf's first pointer minus
// its right link; every internal node's first pointer the leftmost node of the level
// below; all leaves on one level, at most 16 levels; no empty node but an empty root
// leaf; nodes within the fill limits the insertion and merge rules produce; every
// record from 2 to next_node - 1 either in the tree or on the free list, once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "data/index_node.h"
#include "data/record_file.h"
#include "platform/file_system.h"

namespace quillary {

// Reads the records of one file (zeros past the end). Failures throw DeviceError.
class IndexRecordReader {
 public:
  virtual ~IndexRecordReader() = default;
  virtual int record_length() const = 0;
  virtual void read(int recno, uint8_t* buf) = 0;
  virtual long long length_bytes() = 0;
};

// Reads through a RecordFile that is already open.
class RecordFileReader : public IndexRecordReader {
 public:
  explicit RecordFileReader(RecordFile& file) : file_(file) {}
  int record_length() const override { return file_.record_length(); }
  void read(int recno, uint8_t* buf) override { file_.read(recno, buf); }
  long long length_bytes() override { return file_.length_bytes(); }

 private:
  RecordFile& file_;
};

// Reads records out of bytes held in memory (zeros past their end); never fails. The
// bytes must outlive the reader.
class BytesRecordReader : public IndexRecordReader {
 public:
  BytesRecordReader(std::string_view bytes, int record_length)
      : bytes_(bytes), record_length_(record_length) {}
  int record_length() const override { return record_length_; }
  void read(int recno, uint8_t* buf) override;
  long long length_bytes() override { return static_cast<long long>(bytes_.size()); }

 private:
  std::string_view bytes_;
  int record_length_;
};

struct IndexCheck {
  IndexHeader header;
  long keys = 0;
  int leaves = 0;
  int internal_nodes = 0;
  int depth = 0;  // levels, a lone root leaf is 1
  int free_records = 0;
  // One line per violation, each starting with "record N: ".
  std::vector<std::string> problems;
  // The leaf entries in key order (when asked for).
  std::vector<IndexEntry> entries;
  bool ok() const { return problems.empty(); }
};

struct IndexCheckOptions {
  std::ostream* dump = nullptr;  // prints every node, level by level
  bool collect_entries = false;
};

// Checks the index file behind `index` (256-byte records). Read failures throw.
IndexCheck check_index(IndexRecordReader& index, const IndexCheckOptions& options = {});

// Appends to problems every index entry that does not point to a master record (84
// bytes) between 2 and the record count whose master_key is the entry's key, and every
// employee with a name entry ("nnn!") that lacks one of the quarter entries nnn1..nnn4.
void check_against_master(const std::vector<IndexEntry>& entries, IndexRecordReader& master,
                          std::vector<std::string>* problems);

// The master file on its own: a length of whole records (a name record may end two bytes
// short, its reserved bytes never written), every data record's key well formed, every
// quarter record's amounts finite. Problems start with "QUILLR.DAT".
void check_master_records(IndexRecordReader& master, std::vector<std::string>* problems);
// The transaction file: whole records, each transaction's key an employee number and a
// quarter digit, its amounts finite. Problems start with "QUILLRTN.TRN".
void check_transaction_records(IndexRecordReader& trans, std::vector<std::string>* problems);
// The name records (records 2 on, key ending in "!") that no entry points to, as
// "KEY (record N)".
std::vector<std::string> unreached_name_records(const std::vector<IndexEntry>& entries,
                                                IndexRecordReader& master);

// "keys K, leaves L, internal nodes I, depth D, free records F"
std::string index_summary(const IndexCheck& check);

// The checking tool: checks QUILLRX.IDX in directory dir and, when QUILLR.DAT is
// there, the cross-references and the master file, and QUILLRTN.TRN when it is there;
// warns of the name records no entry reaches; prints the header, the summary, the dump
// when asked, and the problems. A missing master file beside an index with entries is a
// problem (a new file set has neither entries nor a master file); a missing index beside
// a master file with records is one too. Returns 0 consistent, 1 violations, 2 the files
// cannot be read (a master or transaction file that is there but cannot be opened, a
// directory or a FIFO in its place included), or must not be now: the program holds the
// data drive (the check takes the drive's lock shared), or a hot journal waits for the
// program to undo an interrupted change.
int run_index_check(const std::string& dir, bool dump, std::ostream& out);
// The same check of the files as they are, without the lock and the journal test (for a
// caller that holds the drive itself).
int check_data_directory(const std::string& dir, bool dump, std::ostream& out);
// The same through a given file system.
int check_data_directory(FileSystem& fs, const std::string& dir, bool dump, std::ostream& out);

}  // namespace quillary
