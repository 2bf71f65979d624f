/*
 * Puts operator messages around opening and growing the master file; when it is full, the running
 * function is undone and left by an exception.
 */
#include "screens/desk.h"

#include "platform/errors.h"

namespace quillary {

void open_master_files(Desk& d) {
  if (!open_index_and_master(d)) return;
  d.con.beep();
  print_at(d.con, 20, 17, "WARNING! FILE IS APPROACHING CAPACITY.");
  print_at(d.con, 21, 17, "SEE INSTRUCTIONS.  Press any key to continue.");
  d.con.wait_key();
}

void refuse_master_addition(Desk& d) {
  for (int i = 0; i < 3; ++i) d.con.beep();
  print_at(d.con, 20, 18, "FILE IS NOW TOO LARGE FOR NEW ADDITIONS!");
  print_at(d.con, 21, 18, "SEE INSTRUCTIONS.  Press any key to continue.");
  d.con.wait_key();
  // The function is abandoned: nothing it began is kept.
  d.pager.rollback();
  close_trans_file(d);
  close_master_files(d);
  throw BackToMenu{};
}

void append_master_record(Desk& d) {
  // refuse_master_addition throws, so a return from here means a record number was taken.
  if (!take_master_record(d)) refuse_master_addition(d);
}

}  // namespace quillary
