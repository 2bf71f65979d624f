// The year-to-date reset: after a confirmation, zeroes the ten amounts of every quarter
// record of the master file. The file is walked in record order from record 2, not
// through the index, so the quarter records of deleted employees are zeroed too; name
// records and record 1 are left alone. The data files are copied into a backup first
// (data/backup.h); a backup that cannot be written stops the program before the reset.
#include "reports/ytd_reset.h"

#include "data/payroll_store.h"
#include "platform/console.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

bool confirmed(Desk& d) {
  open_screen(d.con, {kGreen, 5, 26, 27, 5, kBrown, 6, 29, "* * *  PAYROLL  * * *"});
  print_at(d.con, 8, 31, "YEAR-TO-DATE RESET");
  d.con.colour(kGreen, kBlack);
  draw_box(d.con, 11, 18, 43, 4);
  d.con.colour(kRed, kBlack);
  print_at(d.con, 12, 20, "THIS OPTION WILL SET ALL AMOUNTS IN THE");
  print_at(d.con, 13, 20, "EMPLOYEE MASTER FILES TO ZERO.");
  d.con.colour(kGreen, kBlack);
  print_at(d.con, 15, 23, "DO YOU WISH TO CONTINUE?  (Y/N)");
  return prompt_one(d.con, d.prompts, 15, 55, 1, "U") == "Y";
}

}  // namespace

void reset_year_to_date(PayrollStore& store, Desk& d) {
  if (!confirmed(d)) return;
  d.con.colour(kCyan, kBlack);
  print_at(d.con, 17, 23, "Amounts being reset...");
  store.back_up_before("reset");
  open_employees(d, store);
  if (!store.reset_year_to_date()) d.con.beep();
  store.close_employees();
}

}  // namespace quillary
