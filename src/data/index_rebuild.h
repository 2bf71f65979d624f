// Rebuilding the index file of a data directory from its employee master file, for an
// index that is lost or damaged.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>

#include "data/index_node.h"
#include "data/master_file.h"
#include "platform/file_system.h"

namespace quillary {

// The longest files the rebuild reads: a master file of 32000 records (the last one
// kMasterAdditionLimit lets the program append), and an index of 8192 records. An index
// of 32000 keys takes at most about 2450 records in the engine (2447 when the keys come
// in falling order, the order that leaves the most half-full leaves; 2132 in rising
// order, about 1660 for employees added in random order); a deletion frees whole nodes for
// reuse and merges neighbours, so the file never holds many more than the keys need at
// their most. The bound leaves more than three times that.
inline constexpr off_t kLongestMasterFile = off_t{kMasterAdditionLimit + 1} * kMasterRecordLength;
inline constexpr off_t kLongestIndexFile = off_t{8192} * kIndexRecordSize;

// Rebuilds QUILLRX.IDX in directory dir from QUILLR.DAT: every record from 2 on whose
// key is a well-formed master key, the last record of each key winning (records are
// only ever appended), inserted through the keyed index engine into a new file that is
// then walked, compared entry by entry with what the master file yields, and put in
// place of the old index through the pager, in one commit with the rebuild's history
// entry; the old index is kept as QUILLRX.IDX.bak. Both files are read whole
// first: one longer than its bound above, one that is not a regular file or cannot be
// read whole, refuses the rebuild before anything is written. Holds the data drive's
// lock throughout (refused while a program holds it, or while a hot journal waits).
// Lists the employees that come back though no entry of the old index reached their
// name record, then checks the result (check_data_directory). Returns the check's
// status, or 2 when the rebuild was refused or failed (the index untouched, no
// QUILLRX.IDX.tmp left behind).
int run_index_rebuild(const std::string& dir, std::ostream& out);
// The same through a given file system.
int run_index_rebuild(FileSystem& fs, const std::string& dir, std::ostream& out);

}  // namespace quillary
