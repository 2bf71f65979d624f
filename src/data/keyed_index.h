// KeyedIndex: the program's own B+-tree of byte-string keys in the 256-byte records of
// the index file QUILLRX.IDX. Callers talk to it through one entry point, index_request,
// driven by a one-letter command in index_command, and read the results from the
// interface variables. (Implementation and file format: keyed_index.cc.)
#pragma once

#include <cstdint>
#include <string>

#include "data/record_file.h"
#include "shell/clock.h"

namespace quillary {

inline constexpr int kIndexNodeSize = 256;

class KeyedIndex {
 public:
  // The index file (file 1) is opened and closed by the caller's file layer; the engine
  // reads and writes it and closes it on command "C".
  KeyedIndex(RecordFile& file, const Clock& clock) : file_(file), clock_(clock) {}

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

  bool header_loaded() const { return header_loaded_; }
  // Marks the header as not loaded (start-up configuration).
  void reset() { header_loaded_ = false; }

 private:
  RecordFile& file_;
  const Clock& clock_;
  bool header_loaded_ = false;
};

}  // namespace quillary
