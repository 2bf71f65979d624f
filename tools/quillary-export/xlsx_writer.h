// The workbook of quillary-export --xlsx, written with libxlsxwriter: a sheet
// "Employees" and a sheet "Transactions" with the rows and columns of the two CSV
// exports, each under a bold header row that stays in view (frozen). Employee numbers,
// social security numbers, names, references and the other texts are text cells ("001"
// stays 001, and a text that begins with "=" is the text, never a formula: no cell of
// the workbook holds a formula); amounts are number cells, rounded as the CSV gives them
// and shown with two decimals; a transaction's number is a number cell.
#pragma once

#include <string>

#include "reports/export_rows.h"

namespace quillary {

// Writes the workbook of tables into file (libxlsxwriter opens it by its name), keeping
// its temporary files in folder. Returns "" when written, otherwise what failed (one
// line, no line end). A NamedWriter for write_output_by_name (reports/staged_output.h).
std::string write_export_workbook(const std::string& file, const std::string& folder,
                                  const ExportTables& tables);

}  // namespace quillary
