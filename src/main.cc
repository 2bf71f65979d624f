// The program entry: answers --help and --version, or sets up the terminal console, the
// printer file, the clock and the file system, and runs the program until it ends.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "app/main_menu.h"
#include "app/state.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "platform/terminal.h"

namespace {

constexpr char kName[] = "quillary";
constexpr char kUsage[] =
    "Usage: quillary [--help | --version]\n"
    "\n"
    "QUILLARY keeps the payroll of a small employer: the employer data, the employees\n"
    "with their quarter records and the pay periods' transactions. It prints\n"
    "registers, a payroll journal, quarterly state forms and W-2 forms. It runs full\n"
    "screen in a terminal of at least 80 x 25; choice 13 of the main menu ends it.\n"
    "\n"
    "It works in the current directory: the drive file QUILLR.DRV is kept there, and\n"
    "the data files too (drive X) or in the subdirectory of the drive letter (drive B\n"
    "is ./B). Printer output is appended to LPT1.PRN in the current directory. The\n"
    "screen images QUILLIN.SCR and QUILLCG.SCR are read from the current directory\n"
    "or, when missing there, from the installed share/quillary.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

int run() {
  quillary::TerminalBackend terminal;
  quillary::Console console(terminal);
  quillary::PosixFileSystem files;
  quillary::FilePrinter printer(files, quillary::kPrinterFileName);
  quillary::SystemClock clock;
  quillary::State state(console, printer, clock, files);
  state.forms.screen_image_fallback = quillary::installed_data_directory();
  try {
    return quillary::start_up(state);
  } catch (const quillary::ProgramEnd& end) {
    return end.exit_status;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The options come before anything else: they touch neither the terminal nor a file.
  if (const auto status = quillary::standard_option(argc, argv, kName, kUsage, std::cout)) {
    return *status;
  }
  if (argc > 1) {
    return quillary::usage_error(kName, "unknown argument '" + std::string(argv[1]) + "'", kUsage,
                                 std::cerr);
  }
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
