#include "shell/fatal.h"

#include "screens/prompt_fields.h"
#include "shell/errors.h"
#include "shell/state.h"

namespace quillary {

void open_master_files(State& s) {
  s.file1.open(s.index_file_name);
  s.file3.open(s.master_file_name);
  s.index.reset();
  s.master_count = s.file3.record_count();
  if (s.master_count > kMasterWarningLevel) {
    s.con.beep();
    print_at(s, 20, 17, "WARNING! FILE IS APPROACHING CAPACITY.");
    print_at(s, 21, 17, "SEE INSTRUCTIONS.  Press any key to continue.");
    s.con.wait_key();
  }
}

void close_master_files(State& s) {
  clear_amounts(s);
  s.file3.close();
  // The close command loads (and stamps) the header first when no command has run
  // since the opening, so it is only given while the index file is open.
  if (s.file1.is_open()) {
    s.index.index_command = "C";
    s.index.index_request();
  }
  s.file1.close();
  s.index.reset();
}

void fatal_error_stop(State& s, int code) {
  s.con.beep();
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.locate(1, 1);
  if (code == error_code::kDriveNotReady) {
    s.con.write_line("     DRIVE FAILURE!");
  } else if (code == error_code::kDiskFull) {
    s.con.write_line("     DISK IS FULL!");
  } else {
    s.con.write_line("     UN-RECOVERABLE ERROR DETECTED!  CHECK HARDWARE.");
  }
  s.con.present();
  close_all_files(s);
  throw ProgramEnd{1};
}

}  // namespace quillary
