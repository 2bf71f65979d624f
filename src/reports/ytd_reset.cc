// The year-to-date reset: after a confirmation, zeroes the ten amounts of every quarter
// record of the master file. The file is walked in record order from record 2, not
// through the index, so the quarter records of deleted employees are zeroed too; name
// records and record 1 are left alone.
#include "reports/ytd_reset.h"

#include "app/state.h"
#include "platform/console.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// The first data record of the master file; record 1 is a placeholder.
constexpr int kFirstDataRecord = 2;

bool confirmed(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kGreen, kBlack);
  draw_box(s.con, 5, 26, 27, 5);
  s.con.colour(kBrown, kBlack);
  print_at(s.con, 6, 29, "* * *  PAYROLL  * * *");
  print_at(s.con, 8, 31, "YEAR-TO-DATE RESET");
  s.con.colour(kGreen, kBlack);
  draw_box(s.con, 11, 18, 43, 4);
  s.con.colour(kRed, kBlack);
  print_at(s.con, 12, 20, "THIS OPTION WILL SET ALL AMOUNTS IN THE");
  print_at(s.con, 13, 20, "EMPLOYEE MASTER FILES TO ZERO.");
  s.con.colour(kGreen, kBlack);
  print_at(s.con, 15, 23, "DO YOU WISH TO CONTINUE?  (Y/N)");
  return prompt_one(s.con, s.prompts, 15, 55, 1, "U") == "Y";
}

}  // namespace

void reset_year_to_date(State& s) {
  if (!confirmed(s)) return;
  s.con.colour(kCyan, kBlack);
  print_at(s.con, 17, 23, "Amounts being reset...");
  open_master_files(s);
  if (s.master_count < kFirstDataRecord) {
    s.con.beep();
    close_master_files(s);
    return;
  }
  for (int r = kFirstDataRecord; r <= s.master_count; ++r) {
    s.master_recno = r;
    read_quarter_record(s);
    const std::string& key = s.master.master_key;
    if (!key.empty() && key.back() == '!') continue;
    clear_amounts(s.master);
    write_quarter_record(s);
  }
  close_master_files(s);
}

}  // namespace quillary
