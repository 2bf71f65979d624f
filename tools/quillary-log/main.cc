// quillary-log list DIRECTORY [--since DATE] [--until DATE] [--employee NUMBER] [--csv]
// quillary-log history DIRECTORY EMPLOYEE [--year YYYY] [--csv]
// quillary-log verify DIRECTORY
// (each with --file PATH in place of DIRECTORY for a closed year's file)
//
// Reads the history QUILLR.LOG of a data directory (data/history.h) without changing
// anything: the entries with the fields they changed, an employee's pays as posted, or
// the chain check alone. It shares the data drive's lock with the other readers and
// refuses while the program holds it or while an interrupted change waits in the log.
// Exit status: 0 done, 1 the history is damaged (what comes before the damage is still
// printed) or an employee's totals do not agree with the quarter records, 2 a wrong
// argument, a file that cannot be read, or a drive that must not be read now.
#include <errno.h>

#include <array>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "data/backup.h"
#include "data/file_names.h"
#include "data/history.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "log_text.h"
#include "platform/command_line.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "reports/printing.h"

namespace {

using namespace quillary;

constexpr char kName[] = "quillary-log";
constexpr char kUsage[] =
    "Usage: quillary-log list DIRECTORY [--since DATE] [--until DATE] [--employee N] [--csv]\n"
    "       quillary-log history DIRECTORY EMPLOYEE [--year YYYY] [--csv]\n"
    "       quillary-log verify DIRECTORY\n"
    "       quillary-log --help | --version\n"
    "\n"
    "Reads the history QUILLR.LOG of the payroll files in DIRECTORY, changing nothing.\n"
    "  list     one line per entry, oldest first: when, what, which employee, and each\n"
    "           changed field with its old and new value\n"
    "  history  the employee's pays as posted, with the date of report typed for each\n"
    "           posting, and their totals against the employee's quarter records\n"
    "  verify   the chain of hashes alone, closed years included\n"
    "  --file PATH       read this history file (a closed year's QUILLR.LOG.YYYY)\n"
    "                    instead of DIRECTORY's\n"
    "  --since DATE      entries of DATE or later (MM-DD-YYYY or YYYY-MM-DD)\n"
    "  --until DATE      entries of DATE or earlier\n"
    "  --employee N      entries that changed employee N's records, and only those changes\n"
    "  --year YYYY       pays posted in YYYY\n"
    "  --csv             CSV (UTF-8, quoted texts), as quillary-export writes\n"
    "Exit status: 0 done, 1 a damaged history or totals that do not agree, 2 a wrong\n"
    "argument, a file that cannot be read, or a drive in use by the program.\n";

// What the command line asked for, with empty strings and year 0 standing for options not given.
// After parse either dir or file is in use, not both: a file named with --file replaces the
// directory. since and until hold YYYYMMDD, so comparing them as strings gives date order.
struct Options {
  std::string command;
  std::string dir;
  std::string file;
  std::string employee;
  std::string since;  // YYYYMMDD
  std::string until;
  int year = 0;
  bool csv = false;
};

int wrong_argument(const std::string& message) {
  return usage_error(kName, message, kUsage, std::cerr);
}

// YYYYMMDD of MM-DD-YYYY or YYYY-MM-DD, or nothing.
std::optional<std::string> sortable_date(const std::string& d) {
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (i >= d.size() || d[i] < '0' || d[i] > '9') return false;
    }
    return true;
  };
  if (d.size() != 10) return std::nullopt;
  // The year goes first so that strings sort by date: 03-07-1985 becomes 19850307, and so does
  // 1985-03-07 below.
  if (d[2] == '-' && d[5] == '-' && digits(0, 2) && digits(3, 2) && digits(6, 4)) {
    return d.substr(6, 4) + d.substr(0, 2) + d.substr(3, 2);
  }
  if (d[4] == '-' && d[7] == '-' && digits(0, 4) && digits(5, 2) && digits(8, 2)) {
    return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
  }
  return std::nullopt;
}

// Reads the option at *i into o. An empty result means go on; a number is the exit status, with
// the message already printed. On success *i stands at the last argument used, and the loop in
// parse steps past it.
std::optional<int> parse_option(int argc, char** argv, int* i, Options* o) {
  const std::string arg = argv[*i];
  auto value = [&]() -> std::optional<std::string> {
    if (*i + 1 >= argc) return std::nullopt;
    return std::string(argv[++*i]);
  };
  // --csv has to be handled before value() is called, which would swallow the argument after it.
  if (arg == "--csv") {
    o->csv = true;
    return std::nullopt;
  }
  const std::optional<std::string> v = value();
  if (!v) return wrong_argument(arg + " needs a value");
  if (arg == "--file") {
    o->file = *v;
  } else if (arg == "--employee") {
    o->employee = *v;
  } else if (arg == "--since" || arg == "--until") {
    const std::optional<std::string> d = sortable_date(*v);
    if (!d) return wrong_argument("not a date: '" + *v + "' (MM-DD-YYYY or YYYY-MM-DD)");
    (arg == "--since" ? o->since : o->until) = *d;
  } else if (arg == "--year") {
    // Four digits and nothing else, so std::stoi can neither throw nor overflow.
    if (v->size() != 4 || v->find_first_not_of("0123456789") != std::string::npos) {
      return wrong_argument("not a year: '" + *v + "'");
    }
    o->year = std::stoi(*v);
  } else {
    return wrong_argument("unknown option '" + arg + "'");
  }
  return std::nullopt;
}

// Options may stand anywhere among the words. The words are gathered first and judged after the
// loop, because how many are wanted depends on the command and on whether --file was given.
std::optional<int> parse(int argc, char** argv, Options* o) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--")) {
      if (auto status = parse_option(argc, argv, &i, o)) return status;
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) return wrong_argument("no command given (list, history or verify)");
  o->command = words[0];
  // The count includes the command itself. history with a directory wants 2 - 0 + 1 = 3 words,
  // history with --file 2 - 1 + 1 = 2, and list or verify with --file just the 1.
  const size_t wanted = (o->command == "history" ? 2 : 1) - (o->file.empty() ? 0 : 1) + 1;
  if (o->command != "list" && o->command != "history" && o->command != "verify") {
    return wrong_argument("unknown command '" + o->command + "'");
  }
  if (words.size() != wanted) {
    return wrong_argument(o->command == "history" ? "history takes a directory and an employee"
                                                  : o->command + " takes one directory");
  }
  if (o->file.empty()) o->dir = words[1];
  if (o->command == "history") o->employee = words.back();
  const bool list = o->command == "list";
  if (!list && (!o->since.empty() || !o->until.empty())) {
    return wrong_argument("--since and --until go with list");
  }
  if (o->command != "history" && o->year != 0) return wrong_argument("--year goes with history");
  if (o->command == "verify" && (o->csv || !o->employee.empty())) {
    return wrong_argument("verify takes no other option");
  }
  // An empty number means every employee for list, but history needs one, so an empty word is
  // refused there.
  if (o->employee.size() > 3 || (o->command != "verify" && o->employee.empty() && !list)) {
    return wrong_argument("an employee number is at most 3 characters");
  }
  return std::nullopt;
}

// The reader's lock and the test for waiting work, as quillary-check takes them; 0 to go
// on, else the status (the message printed).
struct DriveHold {
  // Keeps the descriptor of the lock for as long as the object lives and closes it in the
  // destructor, so each return from main gives it up. fd stays -1 when no lock is asked for, as
  // with --file. The object refers to fs, which must outlive it.
  explicit DriveHold(FileSystem& files) : fs(files) {}
  ~DriveHold() {
    if (fd >= 0) fs.close(fd);
  }
  FileSystem& fs;
  int fd = -1;
};

int hold_drive(DriveHold& hold, const std::string& dir) {
  const int err = hold.fs.lock(path_in(dir, kLockFileName), false, &hold.fd);
  if (err == EWOULDBLOCK) {
    std::cerr << kName << ": " << dir
              << ": the payroll files are in use by the program; read the history after it "
                 "has ended\n";
    return 2;
  }
  if (err != 0) {
    std::cerr << kName << ": " << path_in(dir, kLockFileName) << ": " << std::strerror(err) << "\n";
    return 2;
  }
  // The log is looked at after the lock is held, so that the program cannot begin a change between
  // this test and the reading.
  bool waits = false;
  std::string damage;
  if (const int e = work_waits(hold.fs, dir, committed_file_names(), &waits, &damage); e != 0) {
    std::cerr << kName << ": " << path_in(dir, kLogFileName) << ": " << std::strerror(e) << "\n";
    return 2;
  }
  if (waits || !damage.empty()) {
    std::cerr << kName << ": " << dir
              << ": a change to the payroll files was interrupted; start the program once to "
                 "finish it, then read the history\n";
    return 2;
  }
  return 0;
}

// Problems go to standard output here as part of the report, while each_entry writes damage to
// standard error. The exit status rests on c.ok() alone.
int verify(FileSystem& fs, const Options& o) {
  const HistoryDirectoryCheck c =
      o.file.empty() ? check_history_directory(fs, o.dir) : check_one_history_file(fs, o.file);
  for (const std::string& line : c.lines) std::cout << line << "\n";
  for (const std::string& w : c.warnings) std::cout << "warning: " << w << "\n";
  for (const std::string& p : c.problems) std::cout << p << "\n";
  if (c.lines.empty() && c.problems.empty()) std::cout << "no history\n";
  if (!c.ok()) return 1;
  std::cout << "the chain holds\n";
  return 0;
}

// Reads each entry of the files in order, closed years first; false when one is
// damaged (the message printed after what came before it).
template <class Each>
int each_entry(FileSystem& fs, const Options& o, Each each) {
  // Gives 0 when the files were read to their ends, 1 when one is damaged and 2 when one cannot be
  // opened. Entries before the failure have already gone to each by then, and the files after it
  // are not read.
  std::vector<std::string> files;
  if (!o.file.empty()) {
    files.push_back(o.file);
  } else {
    files = closed_history_files(fs, o.dir);
    files.push_back(path_in(o.dir, kHistoryFileName));
  }
  for (const std::string& path : files) {
    HistoryReader reader(fs, path);
    if (const int err = reader.open(); err != 0) {
      // A directory may have no current history file, so a missing one is passed over; a file
      // named with --file must exist.
      if (err == ENOENT && o.file.empty()) continue;
      std::cerr << kName << ": " << path << ": " << std::strerror(err) << "\n";
      return 2;
    }
    // One object is reused for the entries of a file, so a callback that wants to keep one has to
    // copy it.
    HistoryEntry e;
    while (reader.next(&e)) each(e, path);
    // next gives false at the end of the file and at damage alike, so the reason is asked for
    // after the loop.
    if (reader.damage() != HistoryDamage::kNone) {
      std::cerr << kName << ": " << path << ": at byte " << reader.where() << ": " << reader.what()
                << "; quillary-check tells more\n";
      return 1;
    }
  }
  return 0;
}

int list_entries(FileSystem& fs, const Options& o) {
  if (o.csv) std::cout << log_text::list_csv_header();
  return each_entry(fs, o, [&](const HistoryEntry& e, const std::string&) {
    const std::optional<std::string> date = sortable_date(e.local_date);
    // An entry whose date cannot be read is dropped as soon as a bound is given, and both bounds
    // are inclusive. With --since 1985-03-07 an entry of 03-06-1985 compares as 19850306 <
    // 19850307 and is left out.
    if (!o.since.empty() && (!date || *date < o.since)) return;
    if (!o.until.empty() && (!date || *date > o.until)) return;
    const std::vector<log_text::FieldChange> fields = log_text::field_changes(e, o.employee);
    // An entry stays in the list when its heading names the employee, even if none of that
    // employee's fields changed.
    if (!o.employee.empty() && fields.empty() && e.employee != o.employee) return;
    std::cout << (o.csv ? log_text::list_csv_rows(e, fields)
                        : log_text::list_line(e, fields) + "\n");
  });
}

// The employee's quarter records as the files' end leaves them: the current master
// file's, or (for a closed year) the year-to-date reset's before-images.
bool final_quarters(FileSystem& fs, const Options& o, const HistoryEntry* reset,
                    std::array<Amounts, 5>* q) {
  // found tells a quarter whose record is zero from one with no record; slot 0 is unused. With no
  // record at all the result is false and the caller skips the comparison.
  std::array<bool, 5> found{};
  if (reset != nullptr) {
    // The reset's after-images no longer hold the year's figures, so the before-images are asked
    // for.
    log_text::quarter_records(*reset, o.employee, true, q, &found);
    return found[1] || found[2] || found[3] || found[4];
  }
  if (!o.file.empty()) return false;
  std::string bytes;
  if (fs.read_file(path_in(o.dir, kMasterFileName), &bytes) != 0) return false;
  // Records are only appended: the last one of each key is the employee's.
  for (size_t at = kMasterRecordLength; at + kMasterRecordLength <= bytes.size();
       at += kMasterRecordLength) {
    // The loop starts one record in, so the first record is not taken for an employee's, and a
    // tail shorter than a record is left out.
    const std::string key = bytes.substr(at, kMasterKeyWidth);
    if (key.substr(0, 3) != o.employee || key[3] < '1' || key[3] > '4') continue;
    get_amounts(reinterpret_cast<const uint8_t*>(bytes.data()) + at + kMasterKeyWidth,
                (*q)[static_cast<size_t>(key[3] - '0')]);
    found[static_cast<size_t>(key[3] - '0')] = true;
  }
  return found[1] || found[2] || found[3] || found[4];
}

// Prints whether the totals agree with the quarter records; false when they do not.
bool compare_totals(const std::array<Amounts, 5>& posted, const std::array<Amounts, 5>& records) {
  // Amounts are compared as two-decimal text because sums of doubles pick up small errors: 0.1 +
  // 0.2 is not equal to 0.3, yet both print 0.30. The message about the result is left to the
  // caller.
  bool agree = true;
  for (size_t q = 1; q <= 4; ++q) {
    const std::array<double, kAmountCount> a = posted[q].values();
    const std::array<double, kAmountCount> b = records[q].values();
    for (size_t i = 0; i < a.size(); ++i) {
      if (decimal_text(a[i], 2) != decimal_text(b[i], 2)) agree = false;
    }
  }
  return agree;
}

int posted_history(FileSystem& fs, const Options& o) {
  std::vector<log_text::PostedPay> pays;
  std::optional<HistoryEntry> reset;
  const int status = each_entry(fs, o, [&](const HistoryEntry& e, const std::string&) {
    // Copied because each_entry reuses its object, and final_quarters needs this entry after the
    // reading is over.
    if ((e.flags & kClosesYear) != 0) reset = e;
    for (log_text::PostedPay& p : log_text::posted_pays(e, o.employee)) {
      // The year is that of the posting date, MM-DD-YYYY with the year at offset 6, and not that
      // of the date of report.
      if (o.year != 0 && p.posted.substr(6, 4) != std::to_string(o.year)) continue;
      pays.push_back(std::move(p));
    }
  });
  // Damage, status 1, does not stop here: the pays read before it are still printed, and the
  // status is returned at the end.
  if (status == 2) return status;
  std::array<Amounts, 5> totals{};
  if (o.csv) std::cout << log_text::pays_csv_header();
  if (!o.csv)
    std::cout << "employee " << o.employee << ", pays as posted\n"
              << log_text::pays_heading() << "\n";
  for (const log_text::PostedPay& p : pays) {
    std::cout << (o.csv ? log_text::pay_csv_row(p) : log_text::pay_line(p) + "\n");
    // A pay with quarter 0 has its line but enters no total, the year's included, since year is
    // summed from the quarters.
    if (p.quarter >= 1 && p.quarter <= 4) totals[static_cast<size_t>(p.quarter)].add(p.amounts);
  }
  if (o.csv) return status;
  Amounts year;
  for (size_t q = 1; q <= 4; ++q) {
    std::cout << log_text::totals_line("quarter " + std::to_string(q) + " total", totals[q])
              << "\n";
    year.add(totals[q]);
  }
  std::cout << log_text::totals_line("year total", year) << "\n";
  std::array<Amounts, 5> records{};
  if (!final_quarters(fs, o, reset ? &*reset : nullptr, &records)) {
    std::cout << "no quarter records of employee " << o.employee << " to compare the totals with\n";
    return status;
  }
  // Returning status and not 0 keeps the 1 of a damaged history even when the totals agree.
  if (compare_totals(totals, records)) {
    std::cout << "the totals agree with the employee's quarter records\n";
    return status;
  }
  std::cout << "the totals do NOT agree with the employee's quarter records (a restore, a year "
               "selected apart from the file's, or pays posted before the history began):\n";
  for (size_t q = 1; q <= 4; ++q) {
    std::cout << log_text::totals_line("quarter " + std::to_string(q) + " record", records[q])
              << "\n";
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are dealt with first, because parse would reject them as options it does
  // not know.
  if (const auto status = standard_option(argc, argv, kName, kUsage, std::cout)) return *status;
  Options o;
  if (const auto status = parse(argc, argv, &o)) return *status;
  PosixFileSystem fs;
  // Declared after fs, so it is destroyed before it, and outside the try block, so the lock lasts
  // until main returns.
  DriveHold hold(fs);
  if (o.file.empty()) {
    if (const int status = hold_drive(hold, o.dir); status != 0) return status;
  }
  try {
    if (o.command == "verify") return verify(fs, o);
    if (o.command == "list") return list_entries(fs, o);
    return posted_history(fs, o);
  } catch (const DeviceError& e) {
    // A device error while reading ends with status 2, like a file that cannot be opened; lines
    // already printed stay.
    std::cerr << kName << ": " << e.where << "\n";
    return 2;
  }
}
