// The CSV export of the employees and of the open transactions, and the quillary-export
// command around it.
#include "reports/csv_export.h"

#include <errno.h>

#include <array>
#include <cstring>
#include <vector>

#include "data/index_checker.h"
#include "data/payroll_files.h"
#include "data/payroll_store.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "reports/printing.h"
#include "reports/tool_output.h"

namespace quillary {

namespace {

constexpr int kDecimals = 2;

// The ten amounts in file order, as the header row names them.
constexpr std::array<std::string_view, kAmountCount> kAmountNames = {
    "Regular Pay", "Premium Pay", "FICA",        "Federal WH",  "State WH",
    "Local WH",    "Deduction 1", "Deduction 2", "Deduction 3", "Net Pay"};

constexpr std::array<std::string_view, 5> kPeriodNames = {"Q1", "Q2", "Q3", "Q4", "Year"};

void add_text(std::string& out, std::string_view text, bool first = false) {
  if (!first) out += ',';
  out += csv_text_field(text);
}

void add_number(std::string& out, std::string_view number, bool first = false) {
  if (!first) out += ',';
  out += number;
}

void end_record(std::string& out) {
  out += "\r\n";
}

void add_amounts(std::string& out, const Amounts& amounts) {
  for (double x : amounts.values()) add_number(out, decimal_text(x, kDecimals));
}

void add_amount_names(std::string& out, std::string_view prefix) {
  for (std::string_view name : kAmountNames) {
    add_text(out,
             prefix.empty() ? std::string(name) : std::string(prefix) + " " + std::string(name));
  }
}

constexpr std::string_view kUsage =
    "usage: quillary-export [-o FILE [--force]] [--transactions] DIRECTORY\n"
    "Writes the employees of the payroll files in DIRECTORY (or with --transactions the\n"
    "open transactions) as CSV in UTF-8 to standard output, or to FILE. FILE is never\n"
    "one of the payroll files, and an existing FILE is replaced only when it is an\n"
    "export's CSV, or with --force.\n";

// A directory's file name as a data-file name: a relative directory whose name looks
// like a drive prefix ("B:...") must not be taken for one.
std::string file_in(const std::string& dir, std::string_view name) {
  std::string prefix = dir;
  if (prefix.size() >= 2 && prefix[1] == ':') prefix = "./" + prefix;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix + std::string(name);
}

void add_employee_header(std::string& out) {
  add_text(out, "Employee", true);
  for (std::string_view name : {"SSN", "Name", "Address", "City State Zip"}) add_text(out, name);
  for (std::string_view period : kPeriodNames) add_amount_names(out, period);
  end_record(out);
}

void add_transaction_header(std::string& out) {
  add_text(out, "Record No.", true);
  for (std::string_view name : {"Employee", "Quarter", "Reference"}) add_text(out, name);
  add_amount_names(out, "");
  end_record(out);
}

// Why the export cannot read path as a payroll file, or empty when it can (or when it
// is missing). A pipe or a device would hold the export up or feed it anything; the
// program never opens its files through a symbolic link.
std::string kind_refusal(FileSystem& fs, const std::string& path) {
  EntryKind kind{};
  if (fs.entry_kind(path, &kind) != 0 || kind == EntryKind::kRegular) return "";
  if (kind == EntryKind::kDirectory) return path + ": is a directory";
  if (kind == EntryKind::kLink) return path + ": a symbolic link, which the program never opens";
  return path + ": " + file_error_text(kNotRegularFile);
}

[[noreturn]] void refuse(const std::string& message) {
  throw DeviceError{error_code::kDeviceIo, message};
}

// The employees, with the program's opening checks on a file set that lacks a file: no
// files at all is a new drive (the header row alone); a lost index (missing beside a
// master file with records) is refused with the opening's message, as is a master file
// missing beside an index whose entries lead into it.
void export_employee_files(PayrollFiles& f, std::string& out) {
  const bool index_there = f.fs.file_exists(f.index_file_name);
  const bool master_there = f.fs.file_exists(f.master_file_name);
  if (index_there && master_there) {
    PayrollStore store(f);
    store.open_employees();
    export_employees(store, out);
    store.close_employees();
    return;
  }
  if (master_there) {
    f.master_file.open(f.master_file_name);
    const bool records = f.master_file.length_bytes() > kMasterRecordLength;
    f.master_file.close();
    // With records the opening refuses the missing index before anything else.
    if (records) open_index_and_master(f);
  } else if (index_there) {
    // The program would make a new, empty master file beside the index.
    f.index_file.open(f.index_file_name);
    RecordFileReader reader(f.index_file);
    const IndexCheck check = check_index(reader);
    const bool holds_nodes = f.index_file.length_bytes() > kIndexNodeSize;
    f.index_file.close();
    if (holds_nodes && !check.ok()) refuse(f.index_file_name + ": " + check.problems.front());
    if (check.keys > 0) {
      refuse(f.master_file_name + ": missing, while the index lists " + std::to_string(check.keys) +
             " entries");
    }
  }
  add_employee_header(out);
}

}  // namespace

std::string csv_text_field(std::string_view text) {
  std::string out = "\"";
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    out += '\'';
  }
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string employee_header_row() {
  std::string out;
  add_employee_header(out);
  return out;
}

std::string transaction_header_row() {
  std::string out;
  add_transaction_header(out);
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

void export_employees(PayrollStore& store, std::string& out) {
  add_employee_header(out);
  if (!store.start_employee_walk()) return;
  store.walk_employees(
      QuarterLookup::kFind, kQuarters, [](std::string_view) {},
      [&](const Employee& e) {
        add_text(out, csv_text(e.number), true);
        for (const std::string* text : {&e.ssn, &e.name, &e.address, &e.city_state_zip}) {
          add_text(out, csv_text(*text));
        }
        Amounts year;
        for (int q = 1; q <= kQuarters; ++q) {
          add_amounts(out, e.quarter(q));
          if (q <= e.quarters_found) year.add(e.quarter(q));
        }
        add_amounts(out, year);
        end_record(out);
      });
}

void export_transactions(PayrollStore& store, std::string& out) {
  add_transaction_header(out);
  store.for_each_transaction([&](int r, const TransactionRecord& t) {
    if (t.posted_flag == "X") return;
    // The number the register and the change screen show: record t + 1 is transaction t.
    add_number(out, std::to_string(r - 1), true);
    add_text(out, csv_text(t.trans_key.substr(0, 3)));
    add_text(out, csv_text(t.trans_key.substr(3, 1)));
    add_text(out, csv_text(t.reference));
    add_amounts(out, t);
    end_record(out);
  });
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
  f.index_file_name = file_in(dir, kIndexFileName);
  f.master_file_name = file_in(dir, kMasterFileName);
  f.trans_file_name = file_in(dir, kTransFileName);
  const std::string journal = file_in(dir, kJournalFileName);
  const std::string log = file_in(dir, kLogFileName);
  const int err =
      f.pager.attach_drive(file_in(dir, kLockFileName), log, Pager::DriveAccess::kShared);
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
    std::vector<std::string> read = {journal, log};
    if (kind == ExportKind::kEmployees) {
      read.insert(read.end(), {f.index_file_name, f.master_file_name});
    } else {
      read.push_back(f.trans_file_name);
    }
    for (const std::string& path : read) {
      if (std::string why = kind_refusal(fs, path); !why.empty()) refuse(why);
    }
    if (f.pager.work_waits(data_file_names(f))) {
      result.message = dir +
                       ": a change to the payroll files was interrupted; start the program once "
                       "to undo it, then export again";
      return result;
    }
    if (kind == ExportKind::kEmployees) {
      export_employee_files(f, result.csv);
    } else if (fs.file_exists(f.trans_file_name)) {
      PayrollStore store(f);
      store.open_transactions();
      export_transactions(store, result.csv);
      store.close_transactions();
    } else {
      // The program creates the file when the first transaction is stored.
      add_transaction_header(result.csv);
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
  PosixFileSystem fs;
  return run_export_tool(fs, argc, argv, out, err);
}

int run_export_tool(FileSystem& fs, int argc, const char* const* argv, std::ostream& out,
                    std::ostream& err) {
  std::string dir;
  std::string output;
  bool have_output = false;
  bool force = false;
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
    } else if (arg == "--force") {
      force = true;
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
  if (force && !have_output) return wrong("--force goes with -o");

  if (have_output) {
    OutputRule rule;
    for (std::string_view name : program_file_names()) rule.inputs.push_back(file_in(dir, name));
    rule.own_beginnings = {employee_header_row(), transaction_header_row()};
    rule.own_kind = "a CSV file of quillary-export";
    rule.force = force;
    if (const std::string why = output_refusal(fs, output, rule); !why.empty()) {
      err << "quillary-export: " << why << "\n";
      return 1;
    }
  }
  const ExportResult result = export_payroll(fs, dir, kind);
  if (result.status != 0) {
    err << "quillary-export: " << result.message << "\n";
    return result.status;
  }
  if (have_output) {
    const OutputWrite written = write_output(fs, output, result.csv);
    if (!written.message.empty()) err << "quillary-export: " << written.message << "\n";
    return written.status;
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
