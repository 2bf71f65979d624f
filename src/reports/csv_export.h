// The export of the payroll data for a spreadsheet or an accountant, and the
// quillary-export command. The CSV (RFC 4180: records ended by CR LF, double quotes
// inside a quoted field doubled) is in UTF-8, with a header row, one table a file: the
// employees or the open transactions, the rows and columns of export_rows.h. Every text
// is a quoted field, and one that a spreadsheet would take for a formula gets an
// apostrophe in front (csv_text_field); amounts and a transaction's number are plain
// numbers, the amounts with two decimals rounded as the printed registers round them.
//
// With --xlsx the command writes both tables into one workbook instead, through a
// WorkbookWriter that the tool gives (libxlsxwriter is linked into the tool alone).
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "reports/export_rows.h"

namespace quillary {

// A text field of a CSV record: between double quotes, its double quotes doubled. A
// text that begins with "=", "+", "-", "@", a tab or a CR gets an apostrophe in front,
// so that a spreadsheet shows it as text instead of working it out as a formula (a
// name typed as =1+2 comes out as '=1+2). Every CSV the tools write puts its texts
// through this; numbers (amounts, counts) go as they are, unquoted.
std::string csv_text_field(std::string_view text);
// A text of the data files (code page 437) as UTF-8, trailing blanks dropped.
std::string csv_text(std::string_view cp437_text);

// The CSV of the rows, the header row first.
std::string employee_csv(const std::vector<EmployeeRow>& rows);
std::string transaction_csv(const std::vector<TransactionRow>& rows);

struct ExportResult {
  int status = 0;       // 0 exported, 1 refused or failed
  std::string csv;      // the CSV text when exported
  std::string message;  // why not, when refused or failed (one line, no line end)
};

// The CSV export of one table of the data directory dir (a host path) on fs
// (read_export_tables, then the CSV).
ExportResult export_payroll(FileSystem& fs, const std::string& dir, ExportKind kind);

// The header rows of the two exports, CR LF included.
std::string employee_header_row();
std::string transaction_header_row();

// Writes the workbook of the tables into file, an empty owner-only file in folder, the
// run's own folder (a NamedWriter of reports/staged_output.h with the tables bound).
// Returns "" when written, otherwise what failed (one line, no line end).
using WorkbookWriter = std::function<std::string(const std::string& file, const std::string& folder,
                                                 const ExportTables& tables)>;

// How the workbooks of the export begin, all alike: with the zip entry of the list of
// the workbook's parts ([Content_Types].xml, the same in each), its local header (30
// bytes, the entry's checksum and sizes among them) and its name (19 bytes). An
// existing file that begins with the same bytes as the new workbook is an earlier
// export; a workbook that a spreadsheet program saved over it begins otherwise.
inline constexpr size_t kWorkbookBeginning = 30 + 19;

// The quillary-export command: arguments as main gets them, output to out (the CSV, or
// --help and --version), messages to err, the workbook of --xlsx through workbook.
// Returns the exit status: 0 done, 1 refused or failed, 2 wrong arguments. -o FILE and
// --xlsx FILE follow the tools' output rules (tool_output.h): never a payroll file, an
// existing file only when it is an earlier export of the same kind (for the CSV, it
// begins with one of the header rows; for a workbook, see kWorkbookBeginning) or with
// --force. The workbook is written through write_output_by_name (staged_output.h).
int run_export_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                    const WorkbookWriter& workbook);
// The same through a given file system.
int run_export_tool(FileSystem& fs, int argc, const char* const* argv, std::ostream& out,
                    std::ostream& err, const WorkbookWriter& workbook);

}  // namespace quillary
