// The operator's desk: the console with the prompt-field table and the form engine, over
// the payroll files. The screens and the printed runs work at it; opening the master
// files and adding master records here tell the operator when the file is (nearly)
// full.
#pragma once

#include "data/payroll_files.h"
#include "forms/form_engine.h"
#include "platform/console.h"
#include "screens/prompt_fields.h"

namespace quillary {

struct Desk : PayrollFiles {
  Desk(Console& console, FileSystem& files, const Clock& clock_source)
      : PayrollFiles(files, clock_source), con(console) {}

  Console& con;
  PromptTable prompts;
  FormEngine forms;
};

// Opens the index file (256-byte records) and the master file (84-byte
// records), creating them when missing; sets master_count; above 30000 records shows
// the capacity warning and waits for a key.
void open_master_files(Desk& d);
// The capacity test for one new record: above kMasterAdditionLimit it shows the
// too-large message, waits for a key, closes every file and throws BackToMenu;
// otherwise raises master_count and sets master_recno to it.
void append_master_record(Desk& d);
// The too-large message: three beeps, the message, one key; then every file is closed
// and the running function is abandoned (BackToMenu).
[[noreturn]] void refuse_master_addition(Desk& d);

}  // namespace quillary
