// The operator's desk: the console with the prompt-field table and the form engine. The
// screens and the printed runs work at it, over the payroll store; the capacity
// messages of the master file are shown here.
#pragma once

#include "data/payroll_store.h"
#include "forms/form_engine.h"
#include "platform/console.h"
#include "screens/prompt_fields.h"

namespace quillary {

struct Desk {
  explicit Desk(Console& console) : con(console) {}

  Console& con;
  PromptTable prompts;
  FormEngine forms;
};

// Opens the employees (the index and the master file), creating the files when
// missing; above 30000 records shows the capacity warning and waits for a key.
void open_employees(Desk& d, PayrollStore& store);
// The too-large message: three beeps, the message, one key; then every file is closed
// and the running function is abandoned (BackToMenu).
[[noreturn]] void refuse_employee_addition(Desk& d, PayrollStore& store);

}  // namespace quillary
