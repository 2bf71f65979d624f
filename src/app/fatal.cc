/*
 * Takes the data drive for the run and shows the screens that end the program. The lock must come
 * before the recovery, or a change that another program still has under way could be undone. Both
 * stops draw with stop_screen and then throw ProgramEnd, whose status start_up and main_menu
 * return.
 */
#include "app/fatal.h"

#include <errno.h>

#include <cstring>
#include <initializer_list>

#include "app/drive.h"
#include "app/state.h"
#include "platform/errors.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// The screen with which the program ends: one beep, the lines from row 1 in light grey on
// black.
void stop_screen(State& s, std::initializer_list<const char*> lines) {
  s.con.beep();
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.locate(1, 1);
  for (const char* line : lines) s.con.write_line(line);
  // No key is awaited after these lines, so they must be shown before ProgramEnd is thrown.
  s.con.present();
}

[[noreturn]] void files_in_use(State& s) {
  stop_screen(s, {"     PAYROLL FILES ARE IN USE!",
                  "     Another QUILLARY program is working with this data drive."});
  throw ProgramEnd{1};
}

void change_undone(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.beep();
  s.con.colour(kRed, kBlack);
  print_at(s.con, 11, 14, "THE LAST CHANGE WAS INTERRUPTED AND HAS BEEN UNDONE.");
  s.con.colour(kLightGrey, kBlack);
  print_at(s.con, 12, 14, "Press any key to continue...");
  // The program goes on after this message, and the next screen would wipe it before it was read.
  s.con.wait_key();
}

}  // namespace

void open_data_drive(State& s) {
  if (!s.fs.directory_exists(directory_of(lock_path(s)))) return;
  if (lock_data_drive(s) == EWOULDBLOCK) files_in_use(s);
  if (s.pager.recover(data_file_names(s))) change_undone(s);
}

void fatal_error_stop(State& s, int code) {
  if (code == error_code::kDriveNotReady) {
    stop_screen(s, {"     DRIVE FAILURE!"});
  } else if (code == error_code::kDiskFull) {
    stop_screen(s, {"     DISK IS FULL!"});
  } else {
    stop_screen(s, {"     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE."});
  }
  close_all_files(s);
  throw ProgramEnd{1};
}

}  // namespace quillary
