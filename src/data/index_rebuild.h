// Rebuilding the index file of a data directory from its employee master file, for an
// index that is lost or damaged.
#pragma once

#include <ostream>
#include <string>

namespace quillary {

// Rebuilds QUILLRX.IDX in directory dir from QUILLR.DAT: every record from 2 on whose
// key is a well-formed master key, the last record of each key winning (records are
// only ever appended), inserted through the keyed index engine into a new file that is
// then renamed into place; the old index is kept as QUILLRX.IDX.bak. Holds the data
// drive's lock throughout (refused while a program holds it, or while a hot journal
// waits). Lists the employees that come back though no entry of the old index reached
// their name record, then checks the result (check_data_directory). Returns the
// check's status, or 2 when the rebuild was refused or failed (the index untouched).
int run_index_rebuild(const std::string& dir, std::ostream& out);

}  // namespace quillary
