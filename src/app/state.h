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
  // The console is shown before the printer or the payroll files may keep the program
  // waiting, so that a run's progress is on the screen while they do.
  State(Console& console, Printer& printer_device, const Clock& clock_source, FileSystem& files)
      : PayrollFiles(files, clock_source), Desk(console), print(printer_device) {
    printer_device.set_wait_hook(&console);
    pager.set_wait_hook(&console);
  }
  ~State() { print.printer.set_wait_hook(nullptr); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  PayrollStore store{*this};
  ReportPrinter print;
};

}  // namespace quillary
