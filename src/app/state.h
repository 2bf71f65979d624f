// The program-wide state: the operator's desk over the payroll files, and the report
// printer (the printer with its page state). Start-up creates one; each test builds a
// fresh one over its own console, printer, clock and file system.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "reports/printing.h"
#include "screens/desk.h"

namespace quillary {

struct State : Desk {
  State(Console& console, Printer& printer_device, const Clock& clock_source, FileSystem& files)
      : Desk(console, files, clock_source), print(printer_device) {}

  ReportPrinter print;
};

}  // namespace quillary
