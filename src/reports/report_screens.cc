#include "reports/report_screens.h"

#include "app/state.h"
#include "screens/prompt_fields.h"

namespace quillary {

void show_no_transactions(State& s) {
  s.con.colour(7, 0);
  s.con.clear_screen();
  s.con.beep();
  s.con.colour(4, 0);
  print_at(s.con, 12, 25, "NO TRANSACTIONS TO POST!");
  s.con.colour(7, 0);
  print_at(s.con, 13, 25, "Press any key to continue. ");
  s.con.wait_key();
  close_all_files(s);
}

}  // namespace quillary
