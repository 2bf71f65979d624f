#include "app/main_menu.h"

#include "app/drive.h"
#include "app/drive_start_up.h"
#include "app/fatal.h"
#include "app/state.h"
#include "data/employer_file.h"
#include "platform/conversions.h"
#include "platform/errors.h"
#include "reports/name_listing.h"
#include "reports/posting.h"
#include "reports/quarterly_forms.h"
#include "reports/quarterly_register.h"
#include "reports/transaction_register.h"
#include "reports/w2_forms.h"
#include "reports/w2_register.h"
#include "reports/ytd_reset.h"
#include "screens/employee_screens.h"
#include "screens/employer_screen.h"
#include "screens/prompt_fields.h"
#include "screens/transaction_entry.h"

namespace quillary {

namespace {

constexpr char kLine = static_cast<char>(196);

struct MenuText {
  int row, column;
  std::string text;
};

const MenuText kMenuTexts[] = {
    {5, 28, "* * *  MAIN MENU  * * *"},
    {7, 13, "TRANSACTIONS"},
    {7, 50, "MASTER FILES"},
    {8, 13, std::string(21, kLine)},
    {8, 50, std::string(16, kLine)},
    {9, 13, "1. Entries"},
    {9, 50, "5. Name Changes "},
    {10, 13, "2. Trans. Register"},
    {10, 50, "6. Name Listing"},
    {11, 13, "3. Change Trans. "},
    {11, 50, "7. Company Data"},
    {12, 13, "4. Post Transactions"},
    {13, 50, "YEAR END PROCESS"},
    {14, 13, "PERIOD PROCESS"},
    {14, 50, std::string(16, kLine)},
    {15, 13, std::string(21, kLine)},
    {15, 50, "10. W-2 Register"},
    {16, 13, "8. Quarterly Register"},
    {16, 50, "11. W-2 Forms"},
    {17, 13, "9. Quarterly Forms"},
    {17, 50, "12. Reset YTD"},
    {18, 35, "13. EXIT"},
    {20, 34, "Choice:"},
};

// Lets go of the printer when a menu choice ends, whatever way it ends (its own end, a
// trap, a file error on the way to the fatal stop): the printed runs end their printing
// themselves, and this makes sure that no choice keeps the printer file while the menu
// waits, so that the operator can take the pages away.
class PrintRunRelease {
 public:
  explicit PrintRunRelease(ReportPrinter& p) : p_(p) {}
  ~PrintRunRelease() { abandon_print_run(p_); }
  PrintRunRelease(const PrintRunRelease&) = delete;
  PrintRunRelease& operator=(const PrintRunRelease&) = delete;

 private:
  ReportPrinter& p_;
};

// Runs the function of choice 1 to 12; 13 ends the program.
void run_choice(State& s, int choice) {
  const PrintRunRelease release(s.print);
  switch (choice) {
    case 1:
      return enter_transactions(s, s.store);
    case 2:
      return print_transaction_register(s.store, s.print, s);
    case 3:
      return change_transactions(s, s.store);
    case 4:
      return post_transactions(s.store, s.print, s);
    case 5:
      return change_employees(s, s.store);
    case 6:
      return print_name_listing(s.store, s.print, s);
    case 7:
      return edit_employer_data(s, s.store);
    case 8:
      return print_quarterly_register(s.store, s.print, s);
    case 9:
      return print_quarterly_forms(s.store, s.print, s);
    case 10:
      return print_w2_register(s.store, s.print, s);
    case 11:
      return print_w2_forms(s.store, s.print, s);
    case 12:
      return reset_year_to_date(s.store, s);
  }
}

constexpr int kExitChoice = 13;
// The title, from column 12, ends at the frame's last column (68) at the latest: the
// longest name shown is cut there.
constexpr size_t kTitleNameWidth = 51;

void draw_menu(State& s) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kBrown, kBlack);
  draw_box(s.con, 2, 10, 59, 18);
  s.con.colour(kGreen, kBlack);
  print_at(s.con, 1, 12, "[  " + s.employer.employer_name.substr(0, kTitleNameWidth) + "  ]");
  s.con.colour(kBrown, kBlack);
  print_at(s.con, 3, 30, "Q U I L L A R Y");
  print_at(s.con, 4, 28, std::string(23, kLine));
  s.con.colour(kCyan, kBlack);
  for (const MenuText& t : kMenuTexts) print_at(s.con, t.row, t.column, t.text);
}

// Shows the menu and reads a choice; 0 when the entry was empty or out of range
// (after the beep).
int read_choice(State& s) {
  draw_menu(s);
  s.con.colour(kBrown, kBlack);
  s.prompts.define(1, 20, 43, 2, "N");
  run_prompt_fields(s.con, s.prompts, 1);
  s.con.colour(kLightGrey, kBlack);
  const std::string value = s.prompts[1].value;
  if (value.empty() || s.prompts.escaped) {
    s.con.beep();
    return 0;
  }
  const double choice = round_to_whole(text_to_number(value));
  if (choice < 1 || choice > kExitChoice) {
    s.con.beep();
    return 0;
  }
  return static_cast<int>(choice);
}

}  // namespace

int main_menu(State& s) {
  for (;;) {
    try {
      const int choice = read_choice(s);
      if (choice == 0) continue;
      if (choice == kExitChoice) {
        s.con.colour(kLightGrey, kBlack);
        s.con.clear_screen();
        s.con.present();
        close_all_files(s);
        return 0;
      }
      run_choice(s, choice);
    } catch (const BackToMenu&) {
      close_all_files(s);
    } catch (const DeviceError& e) {
      try {
        fatal_error_stop(s, e.code);
      } catch (const ProgramEnd& end) {
        return end.exit_status;
      }
    } catch (const PrinterFault& fault) {
      try {
        fatal_error_stop(s, fault.code);
      } catch (const ProgramEnd& end) {
        return end.exit_status;
      }
    } catch (const ProgramEnd& end) {
      return end.exit_status;
    }
  }
}

int start_up(State& s) {
  try {
    s.index.reset();
    s.prompts = PromptTable{};
    init_form_engine(s.con, s.forms);
    s.drive_file_name = kDriveFileName;
    s.data_drive = read_data_drive(s);
    if (s.data_drive == "X:") s.data_drive.clear();
    s.employer_file_name = s.data_drive + kEmployerFileName;
    s.index_file_name = s.data_drive + kIndexFileName;
    s.master_file_name = s.data_drive + kMasterFileName;
    s.trans_file_name = s.data_drive + kTransFileName;
    open_data_drive(s);
    if (!s.store.read_employer()) edit_employer_data(s, s.store);
  } catch (const DeviceError& e) {
    try {
      fatal_error_stop(s, e.code);
    } catch (const ProgramEnd& end) {
      return end.exit_status;
    }
  } catch (const ProgramEnd& end) {
    return end.exit_status;
  }
  return main_menu(s);
}

}  // namespace quillary
