// The program-wide state: the shared records and variables that the routines of every
// subsystem read and leave their results in. Start-up creates one; each test builds a
// fresh one over its own console, printer, clock and file system.
#pragma once

#include <array>
#include <string>

#include "data/employer_file.h"
#include "data/keyed_index.h"
#include "data/master_file.h"
#include "data/pager.h"
#include "data/record_file.h"
#include "data/transaction_file.h"
#include "forms/form_engine.h"
#include "reports/printing.h"
#include "screens/prompt_fields.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/file_system.h"
#include "shell/printer.h"

namespace quillary {

struct State {
  State(Console& console, Printer& printer_device, const Clock& clock_source, FileSystem& files)
      : con(console), printer(printer_device), clock(clock_source), fs(files) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  Console& con;
  Printer& printer;
  const Clock& clock;
  FileSystem& fs;

  // File names.
  std::string drive_file_name = "QUILLR.DRV";
  std::string data_drive;
  std::string employer_file_name = "QUILLNAM.DTA";
  std::string index_file_name = "QUILLRX.IDX";
  std::string master_file_name = "QUILLR.DAT";
  std::string trans_file_name = "QUILLRTN.TRN";

  std::array<std::string, 5> quarter_digits{"", "1", "2", "3", "4"};  // 1-based

  // The three record files, 1 index, 2 transactions, 3 employee master, all through the
  // pager: what the operator does as one step is one commit of it.
  Pager pager{fs};
  RecordFile file1{pager, kIndexNodeSize};
  RecordFile file2{pager, kTransRecordLength};
  RecordFile file3{pager, kMasterRecordLength};
  // Posting commits whenever this many bytes of records have changed.
  long posting_group_bytes = 1L << 20;

  EmployerData employer;
  MasterRecord master;
  int master_recno = 0;
  int master_count = 1;
  TransactionRecord trans;
  int trans_recno = 0;
  int trans_count = 1;

  KeyedIndex index{file1, clock};
  PromptTable prompts;
  FormEngine forms;
  PrintState print;
};

// Drops every change not yet committed and closes every data file: the way back to the
// main menu from an abandoned function, and the way out after a failure.
void close_all_files(State& s);

// Commits the changes of the operation just finished (one step of the operator's).
void commit_changes(State& s);

}  // namespace quillary
