/*
 * Claims the data drive at start-up and then recovers its files, ending the program or alerting
 * the operator according to what each step reports.
 */
#include "app/drive_start_up.h"

#include <errno.h>

#include "app/fatal.h"
#include "app/state.h"
#include "platform/errors.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

[[noreturn]] void files_in_use(State& s) {
  show_stop_screen(s, {"     PAYROLL FILES ARE IN USE!",
                       "     Another QUILLARY program is working with this data drive."});
  throw ProgramEnd{1};
}

void change_undone(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  show_alert(s.con, {11, 14, "THE LAST CHANGE WAS INTERRUPTED AND HAS BEEN UNDONE.", 12, 14});
}

}  // namespace

void open_data_drive(State& s) {
  if (!s.fs.directory_exists(directory_of(lock_path(s)))) return;
  // files_in_use throws, so a drive held by another program never reaches the recovery below,
  // which may change the data files.
  if (lock_data_drive(s) == EWOULDBLOCK) files_in_use(s);
  if (s.pager.recover(data_file_names(s))) change_undone(s);
}

}  // namespace quillary
