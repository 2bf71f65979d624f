// quillary-export [-o FILE [--force]] [--transactions] DIRECTORY
// quillary-export --xlsx FILE [--force] DIRECTORY
//
// Writes the employees of a data directory's payroll files, or the open transactions,
// as CSV in UTF-8 for a spreadsheet or an accountant, or both as a workbook. Reads only:
// it shares the data drive's lock with other readers and refuses while the program
// holds it or while an interrupted change waits to be undone. Exit status: 0 written,
// 1 refused or failed, 2 wrong arguments.
#include <iostream>

#include "reports/csv_export.h"
#include "xlsx_writer.h"

int main(int argc, char** argv) {
  return quillary::run_export_tool(argc, argv, std::cout, std::cerr,
                                   quillary::write_export_workbook);
}
