// The reading of quillary-export: the rows of the two tables, and the reader's lock,
// checks and read-only opening around them.
#include "reports/export_rows.h"

#include <errno.h>

#include <charconv>
#include <cstring>

#include "data/index_checker.h"
#include "data/payroll_files.h"
#include "data/payroll_store.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "reports/csv_export.h"
#include "reports/printing.h"

namespace quillary {

namespace {

// The ten amounts in file order, as the header row names them.
constexpr std::array<std::string_view, kAmountCount> kAmountNames = {
    "Regular Pay", "Premium Pay", "FICA",        "Federal WH",  "State WH",
    "Local WH",    "Deduction 1", "Deduction 2", "Deduction 3", "Net Pay"};

constexpr std::array<std::string_view, 5> kPeriodNames = {"Q1", "Q2", "Q3", "Q4", "Year"};

void add_amount_names(std::vector<std::string>& names, std::string_view period) {
  for (std::string_view name : kAmountNames) {
    names.push_back(period.empty() ? std::string(name)
                                   : std::string(period) + " " + std::string(name));
  }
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
// files at all is a new drive (no employees); a lost index (missing beside a master
// file with records) is refused with the opening's message, as is a master file missing
// beside an index whose entries lead into it.
std::vector<EmployeeRow> read_employee_files(PayrollFiles& f) {
  const bool index_there = f.fs.file_exists(f.index_file_name);
  const bool master_there = f.fs.file_exists(f.master_file_name);
  if (index_there && master_there) {
    PayrollStore store(f);
    store.open_employees();
    std::vector<EmployeeRow> rows = employee_rows(store);
    store.close_employees();
    return rows;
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
  return {};
}

// The open transactions; none while the file is missing (the program creates it when
// the first transaction is stored).
std::vector<TransactionRow> read_transaction_file(PayrollFiles& f) {
  if (!f.fs.file_exists(f.trans_file_name)) return {};
  PayrollStore store(f);
  store.open_transactions();
  std::vector<TransactionRow> rows = transaction_rows(store);
  store.close_transactions();
  return rows;
}

}  // namespace

std::vector<EmployeeRow> employee_rows(PayrollStore& store) {
  std::vector<EmployeeRow> rows;
  if (!store.start_employee_walk()) return rows;
  store.walk_employees(
      QuarterLookup::kFind, kQuarters, [](std::string_view) {},
      [&](const Employee& e) {
        EmployeeRow& row = rows.emplace_back();
        row.number = csv_text(e.number);
        row.ssn = csv_text(e.ssn);
        row.name = csv_text(e.name);
        row.address = csv_text(e.address);
        row.city_state_zip = csv_text(e.city_state_zip);
        for (int q = 1; q <= kQuarters; ++q) {
          row.quarters[static_cast<size_t>(q - 1)] = e.quarter(q);
          if (q <= e.quarters_found) row.year.add(e.quarter(q));
        }
      });
  return rows;
}

std::vector<TransactionRow> transaction_rows(PayrollStore& store) {
  std::vector<TransactionRow> rows;
  store.for_each_transaction([&](int recno, const TransactionRecord& t) {
    if (t.posted_flag == "X") return;
    // The number the register and the change screen show: record t + 1 is transaction t.
    rows.push_back({recno - 1, csv_text(t.trans_key.substr(0, 3)),
                    csv_text(t.trans_key.substr(3, 1)), csv_text(t.reference),
                    static_cast<const Amounts&>(t)});
  });
  return rows;
}

double export_amount(double x) {
  const std::string text = decimal_text(x, 2);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::vector<std::string> employee_columns() {
  std::vector<std::string> names = {"Employee", "SSN", "Name", "Address", "City State Zip"};
  for (std::string_view period : kPeriodNames) add_amount_names(names, period);
  return names;
}

std::vector<std::string> transaction_columns() {
  std::vector<std::string> names = {"Record No.", "Employee", "Quarter", "Reference"};
  add_amount_names(names, "");
  return names;
}

std::string data_file_in(const std::string& dir, std::string_view name) {
  std::string prefix = dir;
  if (prefix.size() >= 2 && prefix[1] == ':') prefix = "./" + prefix;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix + std::string(name);
}

ExportRead read_export_tables(FileSystem& fs, const std::string& dir,
                              std::initializer_list<ExportKind> kinds) {
  ExportRead result;
  result.status = 1;
  if (!fs.directory_exists(dir)) {
    result.message = dir + ": no such directory";
    return result;
  }
  SystemClock clock;  // a read-only index stamps nothing
  PayrollFiles f(fs, clock);
  f.index_file_name = data_file_in(dir, kIndexFileName);
  f.master_file_name = data_file_in(dir, kMasterFileName);
  f.trans_file_name = data_file_in(dir, kTransFileName);
  const std::string lock = data_file_in(dir, kLockFileName);
  const std::string journal = data_file_in(dir, kJournalFileName);
  const std::string log = data_file_in(dir, kLogFileName);
  const int err = f.pager.attach_drive(lock, log, Pager::DriveAccess::kShared);
  if (err == EWOULDBLOCK) {
    result.message =
        dir + ": the payroll files are in use by the program; export them after it has ended";
    return result;
  }
  if (err != 0) {
    result.message = lock + ": " + std::strerror(err);
    return result;
  }
  try {
    std::vector<std::string> read = {journal, log};
    for (ExportKind kind : kinds) {
      if (kind == ExportKind::kEmployees) {
        read.insert(read.end(), {f.index_file_name, f.master_file_name});
      } else {
        read.push_back(f.trans_file_name);
      }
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
    for (ExportKind kind : kinds) {
      if (kind == ExportKind::kEmployees) {
        result.tables.employees = read_employee_files(f);
      } else {
        result.tables.transactions = read_transaction_file(f);
      }
    }
  } catch (const DeviceError& e) {
    close_all_files(f);
    result.tables = {};
    result.message = e.where;
    return result;
  }
  result.status = 0;
  return result;
}

}  // namespace quillary
