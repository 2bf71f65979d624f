// The export of the payroll data for a spreadsheet or an accountant: CSV (RFC 4180:
// records ended by CR LF, double quotes inside a quoted field doubled) in UTF-8, with a
// header row. Every text is a quoted field, and one that a spreadsheet would take for a
// formula gets an apostrophe in front (csv_text_field); amounts are plain numbers.
//
// Employees, one record each in employee-number order as the index lists them: number,
// social security number, name, address, city-state-zip, then the ten amounts of each
// quarter 1 to 4 and of the year (the sums of the four quarters, as the W-2 runs add
// them). Open transactions, one record each in file order: the transaction's number as
// the register shows it, employee number, quarter, reference and the ten amounts.
// Amounts have two decimals, rounded as the printed registers round them; texts lose
// their trailing blanks.
//
// The export is a reader: it shares the data drive's lock with other readers, refuses
// while the program holds the drive or a hot journal waits to be undone, and opens every
// file for reading only (a read-only pager and index), so no data file changes. It also
// refuses files the program would refuse at its opening (a lost index, a master file
// missing beside an index with entries, a damaged index) and files that are not regular
// files, saying why; a drive without files is one the program starts anew, whose
// export is the header row alone.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quillary {

class PayrollStore;

// A text field of a CSV record: between double quotes, its double quotes doubled. A
// text that begins with "=", "+", "-", "@", a tab or a CR gets an apostrophe in front,
// so that a spreadsheet shows it as text instead of working it out as a formula (a
// name typed as =1+2 comes out as '=1+2). Every CSV the tools write puts its texts
// through this; numbers (amounts, counts) go as they are, unquoted.
std::string csv_text_field(std::string_view text);
// A text of the data files (code page 437) as UTF-8, trailing blanks dropped.
std::string csv_text(std::string_view cp437_text);

// REQUIRES: the master files are open (through a read-only pager for a live directory).
// Appends the header row and a record for every employee the index lists.
void export_employees(PayrollStore& store, std::string& out);
// REQUIRES: the transaction file is open.
// Appends the header row and a record for every open transaction.
void export_transactions(PayrollStore& store, std::string& out);

enum class ExportKind { kEmployees, kTransactions };

struct ExportResult {
  int status = 0;       // 0 exported, 1 refused or failed
  std::string csv;      // the CSV text when exported
  std::string message;  // why not, when refused or failed (one line, no line end)
};

// The whole export of the data directory dir (a host path) on fs: shared lock, journal
// check, read-only opening, the records, closing.
ExportResult export_payroll(FileSystem& fs, const std::string& dir, ExportKind kind);

// The header rows of the two exports, CR LF included.
std::string employee_header_row();
std::string transaction_header_row();

// The quillary-export command: arguments as main gets them, output to out (the CSV, or
// --help and --version), messages to err. Returns the exit status: 0 done, 1 refused or
// failed, 2 wrong arguments. -o FILE follows the tools' output rules (tool_output.h):
// never a payroll file, an existing file only when it begins with one of the export's
// header rows or with --force.
int run_export_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// The same through a given file system.
int run_export_tool(FileSystem& fs, int argc, const char* const* argv, std::ostream& out,
                    std::ostream& err);

}  // namespace quillary
