// The CSV export of the employees and of the open transactions, and the quillary-export
// command around it.
#include "reports/csv_export.h"

#include <errno.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <vector>

#include "data/payroll_files.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "reports/employee_walk.h"
#include "reports/printing.h"

namespace quillary {

namespace {

constexpr int kDecimals = 2;

// The ten amounts in file order, as the header row names them.
constexpr std::array<std::string_view, kAmountCount> kAmountNames = {
    "Regular Pay", "Premium Pay", "FICA",        "Federal WH",  "State WH",
    "Local WH",    "Deduction 1", "Deduction 2", "Deduction 3", "Net Pay"};

constexpr std::array<std::string_view, 5> kPeriodNames = {"Q1", "Q2", "Q3", "Q4", "Year"};

void add_field(std::string& out, std::string_view text, bool first = false) {
  if (!first) out += ',';
  out += csv_field(text);
}

void end_record(std::string& out) {
  out += "\r\n";
}

void add_amounts(std::string& out, const Amounts& amounts) {
  for (double x : amounts.values()) add_field(out, decimal_text(x, kDecimals));
}

void add_amount_names(std::string& out, std::string_view prefix) {
  for (std::string_view name : kAmountNames) {
    add_field(out,
              prefix.empty() ? std::string(name) : std::string(prefix) + " " + std::string(name));
  }
}

constexpr std::string_view kUsage =
    "usage: quillary-export [-o FILE] [--transactions] DIRECTORY\n"
    "Writes the employees of the payroll files in DIRECTORY (or with --transactions the\n"
    "open transactions) as CSV in UTF-8 to standard output, or to FILE.\n";

// A directory's file name as a data-file name: a relative directory whose name looks
// like a drive prefix ("B:...") must not be taken for one.
std::string file_in(const std::string& dir, const char* name) {
  std::string prefix = dir;
  if (prefix.size() >= 2 && prefix[1] == ':') prefix = "./" + prefix;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix + name;
}

// True when path names one of the given files (the same file, by device and inode).
bool same_file_as_any(const std::string& path, const std::vector<std::string>& files) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  for (const std::string& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
        st.st_ino == target.st_ino) {
      return true;
    }
  }
  return false;
}

void add_employee_header(std::string& out) {
  add_field(out, "Employee", true);
  for (std::string_view name : {"SSN", "Name", "Address", "City State Zip"}) add_field(out, name);
  for (std::string_view period : kPeriodNames) add_amount_names(out, period);
  end_record(out);
}

void add_transaction_header(std::string& out) {
  add_field(out, "Record No.", true);
  for (std::string_view name : {"Employee", "Quarter", "Reference"}) add_field(out, name);
  add_amount_names(out, "");
  end_record(out);
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_text(std::string_view cp437_text) {
  size_t end = cp437_text.size();
  while (end > 0 && (cp437_text[end - 1] == ' ' || cp437_text[end - 1] == '\0')) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    cp437::append_utf8(out, cp437::to_unicode(static_cast<uint8_t>(cp437_text[i])));
  }
  return out;
}

void export_employees(PayrollFiles& f, std::string& out) {
  add_employee_header(out);

  QuarterRecords records;
  bool more = walk_first(f);
  while (more) {
    const std::string& key = f.index.found_key;
    if ((!key.empty() && key.back() == '!') || at_name_record(f)) {
      const MasterRecord name = f.master;
      find_quarter_records(f, 4, records);
      add_field(out, csv_text(employee_number_of(f)), true);
      for (const std::string* text : {&name.ssn, &name.employee_name, &name.employee_address,
                                      &name.employee_city_state_zip}) {
        add_field(out, csv_text(*text));
      }
      Amounts year;
      for (int q = 1; q <= 4; ++q) {
        const Amounts& quarter = records.quarter[static_cast<size_t>(q)];
        add_amounts(out, quarter);
        if (q <= records.found) year.add(quarter);
      }
      add_amounts(out, year);
      end_record(out);
    }
    more = f.index.index_found == 1 && walk_next(f);
  }
}

void export_transactions(PayrollFiles& f, std::string& out) {
  add_transaction_header(out);

  for (int r = 2; r <= f.trans_count; ++r) {
    f.trans_recno = r;
    read_transaction(f);
    if (f.trans.posted_flag == "X") continue;
    const TransactionRecord& t = f.trans;
    // The number the register and the change screen show: record t + 1 is transaction t.
    add_field(out, std::to_string(r - 1), true);
    add_field(out, csv_text(t.trans_key.substr(0, 3)));
    add_field(out, csv_text(t.trans_key.substr(3, 1)));
    add_field(out, csv_text(t.reference));
    add_amounts(out, t);
    end_record(out);
  }
}

ExportResult export_payroll(FileSystem& fs, const std::string& dir, ExportKind kind) {
  ExportResult result;
  result.status = 1;
  if (!fs.directory_exists(dir)) {
    result.message = dir + ": no such directory";
    return result;
  }
  SystemClock clock;  // a read-only index stamps nothing
  PayrollFiles f(fs, clock);
  f.index_file_name = file_in(dir, "QUILLRX.IDX");
  f.master_file_name = file_in(dir, "QUILLR.DAT");
  f.trans_file_name = file_in(dir, "QUILLRTN.TRN");
  const int err = f.pager.attach_drive(file_in(dir, kLockFileName), file_in(dir, kJournalFileName),
                                       Pager::DriveAccess::kShared);
  if (err == EWOULDBLOCK) {
    result.message =
        dir + ": the payroll files are in use by the program; export them after it has ended";
    return result;
  }
  if (err != 0) {
    result.message = file_in(dir, kLockFileName) + ": " + std::strerror(err);
    return result;
  }
  try {
    if (f.pager.journal_is_hot(data_file_names(f))) {
      result.message = dir +
                       ": a change to the payroll files was interrupted; start the program once "
                       "to undo it, then export again";
      return result;
    }
    // A missing file holds nothing yet (the program creates it at its first opening).
    if (kind == ExportKind::kEmployees) {
      if (fs.file_exists(f.index_file_name) && fs.file_exists(f.master_file_name)) {
        open_index_and_master(f);
        export_employees(f, result.csv);
        close_master_files(f);
      } else {
        add_employee_header(result.csv);
      }
    } else {
      if (fs.file_exists(f.trans_file_name)) {
        open_trans_file(f);
        export_transactions(f, result.csv);
        close_trans_file(f);
      } else {
        add_transaction_header(result.csv);
      }
    }
  } catch (const DeviceError& e) {
    close_all_files(f);
    result.csv.clear();
    result.message = e.where;
    return result;
  }
  result.status = 0;
  return result;
}

int run_export_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::string dir;
  std::string output;
  bool have_output = false;
  ExportKind kind = ExportKind::kEmployees;
  if (const auto status = standard_option(argc, argv, "quillary-export", kUsage, out)) {
    return *status;
  }
  auto wrong = [&](const std::string& message) {
    return usage_error("quillary-export", message, kUsage, err);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--transactions") {
      kind = ExportKind::kTransactions;
    } else if (arg == "-o") {
      if (i + 1 >= argc) return wrong("-o needs a file name");
      if (have_output) return wrong("-o given twice");
      output = argv[++i];
      have_output = true;
      if (output.empty()) return wrong("-o needs a file name");
    } else if (!arg.empty() && arg[0] == '-') {
      return wrong("unknown option " + arg);
    } else if (!dir.empty()) {
      return wrong("more than one directory: " + arg);
    } else if (arg.empty()) {
      return wrong("empty directory name");
    } else {
      dir = arg;
    }
  }
  if (dir.empty()) return wrong("no directory given");

  if (have_output) {
    std::vector<std::string> own;
    for (const char* name : {"QUILLRX.IDX", "QUILLR.DAT", "QUILLRTN.TRN", "QUILLNAM.DTA",
                             kLockFileName, kJournalFileName}) {
      own.push_back(file_in(dir, name));
    }
    if (same_file_as_any(output, own)) {
      err << "quillary-export: " << output << ": is one of the payroll files; choose another\n";
      return 1;
    }
  }
  PosixFileSystem fs;
  const ExportResult result = export_payroll(fs, dir, kind);
  if (result.status != 0) {
    err << "quillary-export: " << result.message << "\n";
    return result.status;
  }
  if (have_output) {
    // Written under a temporary name and renamed: a reader never sees half a file.
    if (const int e = fs.replace_file(output, result.csv); e != 0) {
      err << "quillary-export: " << output << ": " << std::strerror(e) << "\n";
      return 1;
    }
    return 0;
  }
  out.write(result.csv.data(), static_cast<std::streamsize>(result.csv.size()));
  out.flush();
  if (!out) {
    err << "quillary-export: standard output: write error\n";
    return 1;
  }
  return 0;
}

}  // namespace quillary
