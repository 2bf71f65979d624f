// The rows of quillary-export as values: the employees with the amounts of their four
// quarters and of the year, and the open transactions. The CSV (csv_export.h) and the
// workbook of the tool are both formatted from these rows; the two row functions are the
// only code of the export that reads records.
//
// Employees come one row each in employee-number order as the index lists them: number,
// social security number, name, address, city-state-zip, then the ten amounts of each
// quarter 1 to 4 and of the year (the sums of the quarters found, as the W-2 runs add
// them). Open transactions come one row each in file order: the transaction's number as
// the register shows it, employee number, quarter, reference and the ten amounts. Texts
// are the files' code page 437 as UTF-8 without their trailing blanks (csv_text); amounts
// are as the files hold them (export_amount rounds them as the exports give them).
//
// The reading is a reader's (file_set_reader.h, which also names the data files in a
// directory: data_file_in): it shares the data drive's lock with other readers, refuses
// while the program holds the drive or a change waits in the log or journal to be undone,
// and opens every file for reading only (a read-only pager and index), so no data file
// changes. It also refuses files the program would refuse at its opening (a lost index,
// a master file missing beside an index with entries, a damaged index) and files that
// are not regular files, saying why; a drive without files is one the program starts
// anew, whose tables are empty.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "data/master_file.h"
#include "platform/file_system.h"
#include "reports/file_set_reader.h"

namespace quillary {

class PayrollStore;

// The ten amounts in file order, as the header rows name them (and quillary-log's pays).
inline constexpr std::array<std::string_view, kAmountCount> kExportAmountNames = {
    "Regular Pay", "Premium Pay", "FICA",        "Federal WH",  "State WH",
    "Local WH",    "Deduction 1", "Deduction 2", "Deduction 3", "Net Pay"};

struct EmployeeRow {
  std::string number;  // as the file holds it: "001" is not the number 1
  std::string ssn;
  std::string name;
  std::string address;
  std::string city_state_zip;
  std::array<Amounts, 4> quarters{};  // zero past the quarter records found
  Amounts year;                       // the sum of the quarters found
};

struct TransactionRow {
  int number = 0;  // as the register and the change screen show it
  std::string employee;
  std::string quarter;  // the key's fourth character, as the file holds it
  std::string reference;
  Amounts amounts;
};

// REQUIRES: the employees are open (through a read-only pager for a live directory).
// Every employee the index lists.
std::vector<EmployeeRow> employee_rows(PayrollStore& store);
// REQUIRES: the transactions are open. Every open transaction.
std::vector<TransactionRow> transaction_rows(PayrollStore& store);

// An amount as the exports give it: rounded to cents as the printed registers round it
// (decimal_text), as a number. 2.675, held as just below it, is 2.68.
double export_amount(double x);

// The column names of the two tables, in order.
std::vector<std::string> employee_columns();
std::vector<std::string> transaction_columns();

enum class ExportKind { kEmployees, kTransactions };

struct ExportTables {
  std::vector<EmployeeRow> employees;
  std::vector<TransactionRow> transactions;
};

struct ExportRead {
  int status = 0;       // 0 read, 1 refused or failed
  ExportTables tables;  // the tables asked for, when read
  std::string message;  // why not, when refused or failed (one line, no line end)
};

// The tables of the data directory dir (a host path) on fs, all under one shared lock:
// the journal and log check, the read-only opening, the rows, the closing.
ExportRead read_export_tables(FileSystem& fs, const std::string& dir,
                              std::initializer_list<ExportKind> kinds);

}  // namespace quillary
