/*
 * Shows the closing screen of a stop and ends the program by throwing ProgramEnd, whose status
 * start_up and main_menu return.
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

void show_stop_screen(State& s, std::initializer_list<const char*> lines) {
  s.con.beep();
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.locate(1, 1);
  for (const char* line : lines) s.con.write_line(line);
  s.con.present();
}

// A caller already inside a catch block needs its own try around this call, because sibling
// handlers do not catch the ProgramEnd thrown here.
void fatal_error_stop(State& s, int code) {
  if (code == error_code::kDriveNotReady) {
    show_stop_screen(s, {"     DRIVE FAILURE!"});
  } else if (code == error_code::kDiskFull) {
    show_stop_screen(s, {"     DISK IS FULL!"});
  } else {
    show_stop_screen(s, {"     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE."});
  }
  close_all_files(s);
  throw ProgramEnd{1};
}

}  // namespace quillary
