// A fresh program state for one test: a headless console, a capturing printer, a fixed
// clock and the real file system (behind a fault injector) in a temporary directory
// that is the current directory for the test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "testing/capture_printer.h"
#include "testing/fault_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/headless.h"
#include "testing/screen.h"

namespace quillary::testing {

// Creates a temporary directory and makes it the current directory; restores the old
// current directory and removes the temporary one on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

struct TestRig {
  TestRig();

  TempDir dir;
  HeadlessBackend keys;
  Console con{keys};
  CapturePrinter printer;
  FixedClock clock;
  PosixFileSystem posix;
  FaultFileSystem fs{posix};
  State s{con, printer, clock, fs};

  // Row text of the console grid, 1-based, with trailing blanks removed.
  std::string row(int r) const;
  // The whole screen as 25 lines joined with '\n' (trailing blanks removed), for
  // failure messages.
  std::string screen() const;
  // The screen as UTF-8 text for comparing with a literal (see testing/screen.h).
  std::string screen_text() const;
  // Text of `length` cells from (row, column).
  std::string text_at(int row, int column, int length) const;
};

// The whole content of a file ("" when missing).
std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);

// Runs the index checker (with the master cross-check) over the data files in the
// current directory; the failure message holds its report.
::testing::AssertionResult data_files_consistent();

// Makes an index file that holds an empty root leaf (the index of a master file whose
// employees were all deleted), with the master files closed again, for tests that then
// write a master file of their own.
void make_empty_index(State& s);

// Adds an employee the way the new-employee screen does (name record, then quarters
// 1 to 4, each appended and inserted into the index), with the master files open.
// REQUIRES: open_employees(s, s.store) was called.
void add_employee_records(State& s, const std::string& number, const std::string& name,
                          const std::string& ssn = "123-45-6789",
                          const std::string& address = "1 MAIN ST",
                          const std::string& city = "SPRINGFIELD IL");

}  // namespace quillary::testing
