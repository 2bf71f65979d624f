// quillary-check [--dump] DIRECTORY
//
// Checks the index file QUILLRX.IDX of a data directory, and its entries against the
// employee master file QUILLR.DAT when that is there. Opens both files for reading
// only. Prints the header, a summary line, with --dump every node, and each problem
// with its record number. Exit status: 0 consistent, 1 problems, 2 unreadable or a
// wrong argument.
#include <iostream>
#include <string>

#include "data/index_checker.h"
#include "platform/command_line.h"

namespace {

constexpr char kName[] = "quillary-check";
constexpr char kUsage[] =
    "Usage: quillary-check [--dump] DIRECTORY\n"
    "       quillary-check --help | --version\n"
    "\n"
    "Checks the index QUILLRX.IDX in DIRECTORY against itself and, when the employee\n"
    "master file QUILLR.DAT is there, against the master file, reading both without\n"
    "changing them. Prints the index header, a summary line and each problem with its\n"
    "record number. Takes the drive's lock QUILLR.LCK shared, creating the empty file\n"
    "when it is missing.\n"
    "\n"
    "Exit status: 0 consistent, 1 problems found, 2 a file that cannot be read, or\n"
    "files that must not be read now: while a program holds the data drive, and while\n"
    "an interrupted change waits to be undone (start the program once first).\n"
    "\n"
    "  --dump     print every node of the index as well\n"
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
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump") {
      dump = true;
    } else if (arg.starts_with('-')) {
      return wrong_argument("unknown option '" + arg + "'");
    } else if (!dir.empty()) {
      return wrong_argument("one directory only, not also '" + arg + "'");
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) return wrong_argument("no directory given");
  return quillary::run_index_check(dir, dump, std::cout);
}
