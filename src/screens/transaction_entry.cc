#include "screens/transaction_entry.h"

#include <cctype>

#include "data/payroll_store.h"
#include "forms/form_engine.h"
#include "platform/console.h"
#include "platform/conversions.h"
#include "platform/keys.h"
#include "screens/desk.h"
#include "screens/employee_screens.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// Keys with which the operator leaves a form without storing it (F4 on the change form
// asks whether to delete instead).
bool drops_input(const std::string& key) {
  return key == keys::kEsc || key == keys::kF6 || key == keys::kF8;
}

// Returns the payroll quarter digit the operator chose.
std::string ask_quarter(Desk& s) {
  for (;;) {
    s.con.clear_screen();
    s.con.colour(kGreen, kBlack);
    draw_box(s.con, 10, 20, 35, 3);
    s.con.colour(kCyan, kBlack);
    print_at(s.con, 11, 23, "Payroll Quarter  (1/2/3/4)");
    const double q = round_to_whole(text_to_number(prompt_one(s.con, s.prompts, 11, 51, 1, "N")));
    if (q >= 1 && q <= 4) return std::string(1, static_cast<char>('0' + static_cast<int>(q)));
    s.con.beep();
  }
}

// An entry beyond the last record number a transaction can have is refused when the
// operator would store it.
void show_transaction_file_full(Desk& s) {
  show_alert(s.con, {22, 14, "TRANSACTION FILE IS FULL!  POST BEFORE NEW ENTRIES.", 23, 14});
}

void show_incorrect_record_number(Desk& s) {
  show_alert(s.con, {16, 29, "INCORRECT RECORD NUMBER!", 17, 20});
}

}  // namespace

void enter_transactions(Desk& s, PayrollStore& store) {
  open_employees(s, store);
  store.open_transactions();
  const std::string quarter = ask_quarter(s);
  s.forms.current_quarter = quarter;
  // The employee number offered: the last one the operator chose.
  std::string last_number = "   ";
  FormRecords records;
  for (;;) {
    draw_employee_selection(s, "  ESC = MENU   ");
    const std::string value = prompt_one(s.con, s.prompts, 14, 43, 3, "U", last_number);
    if (s.prompts.escaped) {
      s.prompts.escaped = false;
      store.close_transactions();
      store.close_employees();
      return;
    }
    if (value == "   ") {
      s.con.beep();
      continue;
    }
    const std::string e = pad_employee_number(value);
    const std::optional<EmployeeName> employee = store.find_employee_name(e);
    if (!employee) {
      s.con.sound(1350, 1);
      if (add_employee(s, store, e)) last_number = e;
      continue;
    }
    last_number = employee->number;
    records.employee_number = employee->number;
    records.employee_name = employee->name;
    s.forms.form_number = 1;
    open_form(s.con, s.forms, store.file_system(), records);
    const std::string& exit_key = s.forms.form_exit_key;
    if (drops_input(exit_key) || exit_key == keys::kF4) continue;
    if (store.transaction_file_full()) {
      show_transaction_file_full(s);
      continue;
    }
    records.trans.trans_key = e + quarter;
    records.trans.posted_flag = " ";
    records.trans.reference = s.forms.form_reference;
    records.trans_recno = store.append_transaction(records.trans);
    store.commit();
  }
}

void change_transactions(Desk& s, PayrollStore& store) {
  store.open_transactions();
  FormRecords records;
  for (;;) {
    s.con.colour(kLightGrey, kBlack);
    s.con.clear_screen();
    s.con.colour(kBrown, kBlack);
    s.prompts.escape_allowed = true;
    draw_box(s.con, 6, 26, 26, 5);
    s.con.colour(kGreen, kBlack);
    print_at(s.con, 7, 29, "PAYROLL TRANSACTIONS");
    print_at(s.con, 9, 30, "CHANGES/DELETIONS");
    s.con.colour(kBrown, kBlack);
    draw_box(s.con, 12, 26, 26, 3);
    print_at(s.con, 11, 30, "[   ESC = QUIT   ]");
    print_at(s.con, 13, 31, "Record No. ");
    const std::string value = prompt_one(s.con, s.prompts, 13, 43, 4, "U");
    if (s.prompts.escaped) {
      s.prompts.escaped = false;
      store.close_transactions();
      return;
    }
    const double r = round_to_whole(text_to_number(value)) + 1;
    if (r < 2 || r > store.transaction_records()) {
      show_incorrect_record_number(s);
      continue;
    }
    records.trans_recno = static_cast<int>(r);
    store.read_transaction(records.trans_recno, records.trans);
    if (records.trans.posted_flag == "X") {
      show_incorrect_record_number(s);
      continue;
    }
    s.forms.form_number = 2;
    open_form(s.con, s.forms, store.file_system(), records);
    const std::string& exit_key = s.forms.form_exit_key;
    if (drops_input(exit_key)) continue;
    records.trans.reference = s.forms.form_reference;
    if (exit_key == keys::kF4) {
      s.con.colour(kGreen, kBlack);
      s.con.beep();
      print_at(s.con, 20, 27, "DELETE THIS RECORD? (Y/N) ");
      const std::string key = s.con.wait_key();
      if (key.size() == 1) s.con.write(key);
      if (key != "Y" && key != "y") continue;
      records.trans.posted_flag = "X";
    } else {
      records.trans.posted_flag = " ";
    }
    store.store_transaction(records.trans_recno, records.trans);
    store.commit();
  }
}

}  // namespace quillary
