// quillary-backup DIRECTORY list
// quillary-backup DIRECTORY restore NAME
//
// Lists the backups the program keeps in DIRECTORY/BACKUP (taken before posting and
// before the year-to-date reset, and kept at a restore), oldest first: what each was
// taken for, when, its employees and open transactions, its files and their sizes; or
// restores one of them while the program does not hold the data drive.
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "data/backup.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/file_system.h"

namespace {

constexpr char kUsage[] =
    "usage: quillary-backup DIRECTORY list\n"
    "       quillary-backup DIRECTORY restore NAME\n"
    "Lists the backups in DIRECTORY/BACKUP and what each holds, or restores backup\n"
    "NAME into DIRECTORY (the current files are kept as one more backup first).\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

int usage_error(const std::string& message) {
  return quillary::usage_error("quillary-backup", message, kUsage, std::cerr);
}

int list(quillary::FileSystem& fs, const quillary::DataDirectory& dir) {
  // Like the other readers: not while work waits in the log for the program's start.
  bool waits = false;
  if (const int err = quillary::work_waits(fs, dir.path, {}, &waits); err != 0) {
    std::cerr << quillary::path_in(dir.path, quillary::kLogFileName) << ": "
              << quillary::file_error_text(err) << "\n";
    return 2;
  }
  if (waits) {
    std::cerr << dir.path << ": a change to the payroll files was interrupted; start the "
              << "program once to apply it, then list again\n";
    return 2;
  }
  std::vector<quillary::Backup> backups;
  if (int err = quillary::list_backups(fs, dir, &backups); err != 0) {
    std::cerr << quillary::path_in(dir.path, quillary::kBackupFolder) << ": " << std::strerror(err)
              << "\n";
    return 2;
  }
  if (backups.empty()) {
    std::cout << "no backups in " << quillary::path_in(dir.path, quillary::kBackupFolder) << "\n";
    return 0;
  }
  for (const quillary::Backup& b : backups) std::cout << quillary::backup_listing(fs, dir, b);
  return 0;
}

// The status of a command whose report went to out: a report that could not be written
// (a full disk under a redirection) is a failure whatever the command did, and says so;
// done tells, for a restore, that the files were restored all the same.
int written(std::ostream& out, int status, const char* done = "") {
  out.flush();
  if (out) return status;
  std::cerr << "quillary-backup: the report could not be written" << done << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          quillary::standard_option(argc, argv, "quillary-backup", kUsage, std::cout)) {
    return *status;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (!a.empty() && a[0] == '-') return usage_error("unknown option " + a);
  }
  if (args.size() < 2) return usage_error("a directory and a command are needed");
  quillary::PosixFileSystem fs;
  quillary::DataDirectory dir;
  dir.path = args[0];
  if (!fs.directory_exists(dir.path)) {
    std::cerr << dir.path << ": no such directory\n";
    return 2;
  }
  if (args[1] == "list") {
    if (args.size() != 2) return usage_error("list takes no further argument");
    return written(std::cout, list(fs, dir));
  }
  if (args[1] == "restore") {
    if (args.size() != 3) return usage_error("restore takes the name of one backup");
    quillary::SystemClock clock;
    std::ostringstream message;
    const int status = quillary::restore_backup(fs, clock, dir, args[2], message);
    std::ostream& out = status == 0 ? std::cout : std::cerr;
    out << message.str();
    return written(out, status, status == 0 ? " (the backup was restored)" : "");
  }
  return usage_error("unknown command " + args[1]);
}
