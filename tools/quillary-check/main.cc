// quillary-check [--dump] [--rebuild] DIRECTORY
//
// Checks the index file QUILLRX.IDX of a data directory, and its entries against the
// employee master file QUILLR.DAT when that is there, and the master and transaction
// files themselves. Opens the files for reading only. Prints the header, a summary
// line, with --dump every node, and each problem with its record number. Exit status:
// 0 consistent, 1 problems, 2 unreadable.
//
// --rebuild makes QUILLRX.IDX anew from QUILLR.DAT (the old one kept as
// QUILLRX.IDX.bak) and then checks the result.
#include <cstring>
#include <iostream>
#include <string>

#include "data/index_checker.h"
#include "data/index_rebuild.h"

int main(int argc, char** argv) {
  bool dump = false;
  bool rebuild = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0) {
      dump = true;
    } else if (std::strcmp(argv[i], "--rebuild") == 0) {
      rebuild = true;
    } else if (dir.empty() && argv[i][0] != '-') {
      dir = argv[i];
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty()) {
    std::cerr << "usage: quillary-check [--dump] [--rebuild] DIRECTORY\n";
    return 2;
  }
  if (rebuild) return quillary::run_index_rebuild(dir, std::cout);
  return quillary::run_index_check(dir, dump, std::cout);
}
