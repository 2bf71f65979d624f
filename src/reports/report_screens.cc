#include "reports/report_screens.h"

#include "app/state.h"
#include "platform/console.h"
#include "screens/prompt_fields.h"

namespace quillary {

void show_no_transactions(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.beep();
  s.con.colour(kRed, kBlack);
  print_at(s.con, 12, 25, "NO TRANSACTIONS TO POST!");
  s.con.colour(kLightGrey, kBlack);
  print_at(s.con, 13, 25, "Press any key to continue. ");
  s.con.wait_key();
  close_all_files(s);
}

}  // namespace quillary
