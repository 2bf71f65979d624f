// The program: its payroll files, the operator's desk, the store over the files and the
// report printer. Start-up creates one; each test builds a fresh one over its own
// console, printer, clock and file system. Only this floor sees it whole: the screens
// get the desk and the store, the printed runs the store, the report printer and the
// desk, and what lies under the store (the files and their working records) is reached
// only by start-up, the stops and the tests.
#pragma once

#include "data/payroll_files.h"
#include "data/payroll_store.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "reports/printing.h"
#include "screens/desk.h"

namespace quillary {

struct State : PayrollFiles, Desk {
  State(Console& console, Printer& printer_device, const Clock& clock_source, FileSystem& files)
      : PayrollFiles(files, clock_source), Desk(console), print(printer_device) {}

  PayrollStore store{*this};
  ReportPrinter print;
};

}  // namespace quillary
