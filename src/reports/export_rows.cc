// The reading of quillary-export: the rows of the two tables, read from a file set as
// the tools read one (file_set_reader.h).
#include "reports/export_rows.h"

#include <charconv>
#include <optional>

#include "data/payroll_files.h"
#include "data/payroll_store.h"
#include "reports/csv_export.h"
#include "reports/file_set_reader.h"
#include "reports/printing.h"

namespace quillary {

namespace {

// In the order of EmployeeRow's amounts: the four quarters, then the year.
constexpr std::array<std::string_view, 5> kPeriodNames = {"Q1", "Q2", "Q3", "Q4", "Year"};

// Puts the period before each amount name, so "Q1" gives "Q1 Regular Pay"; an empty period leaves
// the bare name, without a leading blank.
void add_amount_names(std::vector<std::string>& names, std::string_view period) {
  for (std::string_view name : kExportAmountNames) {
    names.push_back(period.empty() ? std::string(name)
                                   : std::string(period) + " " + std::string(name));
  }
}

// The employees; none on a new drive's file set (employee_files_there).
std::vector<EmployeeRow> read_employee_files(PayrollStore& store) {
  // This check can also throw a refusal, which passes through here to read_file_set.
  if (!employee_files_there(store.files())) return {};
  store.open_employees();
  std::vector<EmployeeRow> rows = employee_rows(store);
  store.close_employees();
  return rows;
}

// The open transactions; none while the file is missing (the program creates it when
// the first transaction is stored).
std::vector<TransactionRow> read_transaction_file(PayrollStore& store) {
  if (!store.file_system().file_exists(store.files().trans_file_name)) return {};
  store.open_transactions();
  std::vector<TransactionRow> rows = transaction_rows(store);
  store.close_transactions();
  return rows;
}

}  // namespace

std::vector<EmployeeRow> employee_rows(PayrollStore& store) {
  std::vector<EmployeeRow> rows;
  // An index without entries gives no rows, which is not an error.
  if (!store.start_employee_walk()) return rows;
  store.walk_employees(
      QuarterLookup::kFind, kQuarters, [](std::string_view) {},
      [&](const Employee& e) {
        // The reference holds only until the next emplace_back, so the row is filled completely
        // within this call.
        EmployeeRow& row = rows.emplace_back();
        row.number = csv_text(e.number);
        row.ssn = csv_text(e.ssn);
        row.name = csv_text(e.name);
        row.address = csv_text(e.address);
        row.city_state_zip = csv_text(e.city_state_zip);
        for (int q = 1; q <= kQuarters; ++q) {
          row.quarters[static_cast<size_t>(q - 1)] = e.quarter(q);
          // All four quarters are copied, but only those found count towards the year: with
          // quarters_found at 2, the year is Q1 plus Q2.
          if (q <= e.quarters_found) row.year.add(e.quarter(q));
        }
      });
  return rows;
}

std::vector<TransactionRow> transaction_rows(PayrollStore& store) {
  std::vector<TransactionRow> rows;
  store.for_each_transaction([&](int recno, const TransactionRecord& t) {
    // Only the mark "X" closes a transaction; a blank or any other mark leaves it open and gives a
    // row. A key starting "0012" is split below into employee "001" and quarter "2".
    if (t.posted_flag == "X") return;
    // The number the register and the change screen show: record t + 1 is transaction t.
    rows.push_back({recno - 1, csv_text(t.trans_key.substr(0, 3)),
                    csv_text(t.trans_key.substr(3, 1)), csv_text(t.reference),
                    static_cast<const Amounts&>(t)});
  });
  return rows;
}

// Goes by way of the printed text so that the number agrees with the registers to the cent,
// instead of rounding the binary value a second way. The value stays 0 if the text does not start
// with a number.
double export_amount(double x) {
  const std::string text = decimal_text(x, 2);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Must keep the field order of EmployeeRow: five texts, then ten amounts for each of five periods,
// 55 names in all.
std::vector<std::string> employee_columns() {
  std::vector<std::string> names = {"Employee", "SSN", "Name", "Address", "City State Zip"};
  for (std::string_view period : kPeriodNames) add_amount_names(names, period);
  return names;
}

// Must keep the field order of TransactionRow: four leading columns, then the ten amounts without
// a period, 14 names.
std::vector<std::string> transaction_columns() {
  std::vector<std::string> names = {"Record No.", "Employee", "Quarter", "Reference"};
  add_amount_names(names, "");
  return names;
}

ExportRead read_export_tables(FileSystem& fs, const std::string& dir,
                              std::initializer_list<ExportKind> kinds) {
  // Lists the files to be vetted: the journal and log whatever is asked for, then just the files
  // of the kinds wanted, so an irregular transaction file does not stop an export of employees
  // alone.
  const auto checked = [&] {
    std::vector<std::string> read = {data_file_in(dir, kJournalFileName),
                                     data_file_in(dir, kLogFileName)};
    for (ExportKind kind : kinds) {
      if (kind == ExportKind::kEmployees) {
        read.insert(read.end(),
                    {data_file_in(dir, kIndexFileName), data_file_in(dir, kMasterFileName)});
      } else {
        read.push_back(data_file_in(dir, kTransFileName));
      }
    }
    return read;
  };
  ExportRead result;
  const std::optional<std::string> refusal =
      read_file_set(fs, dir, {"export them", "export again"}, checked, [&](PayrollStore& store) {
        // Both kinds are read within one callback, hence under one lock; a kind not asked for
        // keeps its empty table.
        for (ExportKind kind : kinds) {
          if (kind == ExportKind::kEmployees) {
            result.tables.employees = read_employee_files(store);
          } else {
            result.tables.transactions = read_transaction_file(store);
          }
        }
      });
  // A refusal may come after the first table was read, so the tables are emptied: a failed result
  // never carries part of the rows.
  if (refusal) {
    result.status = 1;
    result.tables = {};
    result.message = *refusal;
  }
  return result;
}

}  // namespace quillary
