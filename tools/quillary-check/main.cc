// quillary-check [--dump] [--rebuild] DIRECTORY
//
// Checks the index file QUILLRX.IDX of a data directory, and its entries against the
// employee master file QUILLR.DAT when that is there, and the master and transaction
// files themselves. Opens the files for reading only. Prints the header, a summary
// line, with --dump every node, and each problem with its record number. Exit status:
// 0 consistent, 1 problems, 2 unreadable, a refused rebuild or a wrong argument.
//
// --rebuild makes QUILLRX.IDX anew from QUILLR.DAT (the old one kept as
// QUILLRX.IDX.bak, and replaced only by an index that holds every key of the master
// file) and then checks the result.
#include <iostream>
#include <string>

#include "data/index_checker.h"
#include "data/index_rebuild.h"
#include "platform/command_line.h"

namespace {

constexpr char kName[] = "quillary-check";
constexpr char kUsage[] =
    "Usage: quillary-check [--dump] DIRECTORY\n"
    "       quillary-check --rebuild DIRECTORY\n"
    "       quillary-check --help | --version\n"
    "\n"
    "Checks the index QUILLRX.IDX in DIRECTORY against itself and, when the employee\n"
    "master file QUILLR.DAT is there, against the master file, and the master and\n"
    "transaction files themselves, and the chain of the history QUILLR.LOG and its\n"
    "closed years, reading them without changing them. Prints the index header, a\n"
    "summary line and each problem with its record number. Takes the\n"
    "drive's lock QUILLR.LCK shared, creating the empty file when it is missing.\n"
    "\n"
    "Exit status: 0 consistent, 1 problems found, 2 a file that cannot be read, or\n"
    "files that must not be read now: while a program holds the data drive, and while\n"
    "an interrupted change waits to be undone (start the program once first).\n"
    "\n"
    "  --dump     print every node of the index as well\n"
    "  --rebuild  make the index anew from the master file (the old one is kept as\n"
    "             QUILLRX.IDX.bak), then check the result; only while no program\n"
    "             holds the data drive\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

int wrong_argument(const std::string& message) {
  return quillary::usage_error(kName, message, kUsage, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = quillary::standard_option(argc, argv, kName, kUsage, std::cout)) {
    return *status;
  }
  bool dump = false;
  bool rebuild = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump") {
      dump = true;
    } else if (arg == "--rebuild") {
      rebuild = true;
    } else if (arg.starts_with('-')) {
      return wrong_argument("unknown option '" + arg + "'");
    } else if (!dir.empty()) {
      return wrong_argument("one directory only, not also '" + arg + "'");
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) return wrong_argument("no directory given");
  if (rebuild && dump) return wrong_argument("--rebuild and --dump do not go together");
  if (rebuild) return quillary::run_index_rebuild(dir, std::cout);
  return quillary::run_index_check(dir, dump, std::cout);
}
