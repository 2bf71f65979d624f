// The program entry: sets up the terminal console, the printer file, the clock and the
// file system, and runs the program until it ends.
#include <cstdio>
#include <exception>

#include "app/main_menu.h"
#include "app/state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "platform/terminal.h"

namespace {

int run() {
  quillary::TerminalBackend terminal;
  quillary::Console console(terminal);
  quillary::PosixFileSystem files;
  quillary::FilePrinter printer(files, "LPT1.PRN");
  quillary::SystemClock clock;
  quillary::State state(console, printer, clock, files);
  try {
    return quillary::start_up(state);
  } catch (const quillary::ProgramEnd& end) {
    return end.exit_status;
  }
}

}  // namespace

int main() {
  // Everything that escapes run() has already given the terminal back (the backend is
  // destroyed on the way out), so the message lands on the normal screen.
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillary: %s\n", e.what());
  } catch (const quillary::DeviceError& e) {
    std::fprintf(stderr, "quillary: unhandled file error %d (%s)\n", e.code, e.where.c_str());
  } catch (const quillary::PrinterFault& e) {
    std::fprintf(stderr, "quillary: unhandled printer error %d\n", e.code);
  } catch (...) {
    std::fprintf(stderr, "quillary: unexpected failure\n");
  }
  return 1;
}
