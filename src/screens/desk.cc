/*
 * Opens the employee files, warning when they are nearly full, and ends a function that finds no
 * room left by undoing its work, closing the files and throwing to the menu.
 */
#include "screens/desk.h"

#include "platform/errors.h"

namespace quillary {

void open_employees(Desk& d, PayrollStore& store) {
  if (!store.open_employees()) return;
  d.con.beep();
  print_at(d.con, 20, 17, "WARNING! FILE IS APPROACHING CAPACITY.");
  print_at(d.con, 21, 17, "SEE INSTRUCTIONS.  Press any key to continue.");
  d.con.wait_key();
}

void refuse_employee_addition(Desk& d, PayrollStore& store) {
  for (int i = 0; i < 3; ++i) d.con.beep();
  print_at(d.con, 20, 18, "FILE IS NOW TOO LARGE FOR NEW ADDITIONS!");
  print_at(d.con, 21, 18, "SEE INSTRUCTIONS.  Press any key to continue.");
  d.con.wait_key();
  // The function is abandoned: nothing it began is kept.
  store.rollback();
  store.close_transactions();
  store.close_employees();
  // The caller's remaining code is skipped, so the files are closed before this.
  throw BackToMenu{};
}

}  // namespace quillary
