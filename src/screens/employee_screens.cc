/*
 * Lets the operator create, change and delete employees through one shared form of five prompt
 * entries. The new-employee and change screens both draw the form, define the entries, run them
 * and act on the answer in entry 5, starting over when it is empty. An accepted change goes to the
 * store and is committed at once. change_employees opens the files and keeps them open between
 * selections, while add_employee expects them open already. The prompt table belongs to the desk
 * and outlives each screen, so its mask and Esc flag are cleared here after use.
 */
#include "screens/employee_screens.h"

#include <cctype>

#include "data/payroll_store.h"
#include "platform/console.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

const std::string kUnderscores(44, '_');
const char kSsnMask[] = "   -  -    ";

// The frame and labels shared by the new-employee and change screens.
void draw_employee_form(Desk& s, const std::string& number, int answer_column,
                        const char* answer_text) {
  draw_box(s.con, 7, 14, 50, 11);
  print_at(s.con, 8, 31, "EMPLOYEE NO. " + number);
  print_at(s.con, 9, 17, kUnderscores);
  print_at(s.con, 10, 17, "Social Security No.");
  print_at(s.con, 12, 17, "Name");
  print_at(s.con, 13, 17, "Address");
  print_at(s.con, 14, 17, "City-State-Zip");
  print_at(s.con, 15, 17, kUnderscores);
  print_at(s.con, 16, answer_column, answer_text);
}

// Entries 1 to 5: social security number, name, address, city-state-zip, answer.
void define_employee_fields(Desk& s, const char* ssn_type, int answer_column) {
  struct Entry {
    int row, column, length;
  };
  // The answer's column is 0 here because the caller supplies it: the two answer labels differ in
  // length.
  const Entry entries[] = {{10, 40, 11}, {12, 36, 20}, {13, 36, 20}, {14, 36, 25}, {16, 0, 1}};
  for (int i = 1; i <= 5; ++i) {
    const Entry& d = entries[i - 1];
    PromptField& f = s.prompts.define(i, d.row, i == 5 ? answer_column : d.column, d.length,
                                      i == 1 ? ssn_type : (i == 5 ? "U" : "A"));
    // The links form one chain from 1 to 5, the same sideways as up and down; 0 marks either end.
    f.link_left = f.link_up = i - 1;
    f.link_right = f.link_down = (i < 5) ? i + 1 : 0;
  }
}

std::string upper(std::string text) {
  // toupper is undefined for a negative char, hence the cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The change screen for employee e; returns when the employee was saved or deleted.
void change_screen(Desk& s, PayrollStore& store, EmployeeName e) {
  // e is altered only once the answer is accepted, so "N", an empty answer or a refused deletion
  // brings the screen back with the stored values and drops what was typed.
  for (;;) {
    open_screen(s.con, {kBrown, 3, 22, 34, 3, kGreen, 4, 28, "EMPLOYEE MASTER CHANGES"});
    s.con.colour(kBrown, kBlack);
    draw_employee_form(s, e.number, 27, "Process?  (Y/N/Delete)");
    define_employee_fields(s, "A", 54);
    s.prompts[1].default_text = e.ssn;
    s.prompts[2].default_text = e.name;
    s.prompts[3].default_text = e.address;
    s.prompts[4].default_text = e.city_state_zip;
    run_prompt_fields(s.con, s.prompts, 5);
    const std::string answer = s.prompts[5].value;
    if (answer.empty()) {
      s.con.beep();
      continue;
    }
    if (answer == "N") continue;
    if (answer == "D") {
      s.con.beep();
      s.con.colour(kRed, kBlack);
      print_at(s.con, 18, 17, "DELETE THIS EMPLOYEE? (Y/N) ");
      s.con.colour(kLightGrey, kBlack);
      const std::string key = s.con.wait_key();
      if (key.size() == 1) s.con.write(key);
      if (upper(key) != "Y") continue;
      store.delete_employee(e.number);
      store.commit();
      return;
    }
    e.ssn = s.prompts[1].value;
    e.name = s.prompts[2].value;
    e.address = s.prompts[3].value;
    e.city_state_zip = s.prompts[4].value;
    store.change_employee(e);
    store.commit();
    return;
  }
}

}  // namespace

// A number of three or more characters comes back unchanged: "7" gives "007", "1234" stays "1234".
std::string pad_employee_number(const std::string& number) {
  std::string padded = number;
  while (padded.size() < 3) padded.insert(padded.begin(), '0');
  return padded;
}

bool add_employee(Desk& s, PayrollStore& store, const std::string& e) {
  for (;;) {
    s.con.colour(kLightGrey, kBlack);
    s.con.clear_screen();
    s.con.colour(kGreen, kBlack);
    s.con.sound(1300, 0.8);
    draw_box(s.con, 3, 22, 34, 3);
    s.con.colour(kBrown, kBlack);
    print_at(s.con, 4, 29, "EMPLOYEE MASTER FILE");
    s.con.colour(kGreen, kBlack);
    draw_employee_form(s, e, 31, "Process?  (Y/N)");
    define_employee_fields(s, "P", 51);
    s.prompts[1].mask = kSsnMask;
    run_prompt_fields(s.con, s.prompts, 5);
    const std::string answer = s.prompts[5].value;
    if (answer.empty()) {
      s.con.beep();
      continue;
    }
    // Entry 1 is used again by later screens, which should not inherit the mask. After an empty
    // answer it may stay, as the next pass sets it anyway.
    s.prompts[1].mask.clear();
    if (answer == "N") return false;

    const EmployeeName employee{e, s.prompts[1].value, s.prompts[2].value, s.prompts[3].value,
                                s.prompts[4].value};
    // refuse_employee_addition does not return, so the commit below is reached only when the
    // employee was added.
    if (!store.add_employee(employee)) refuse_employee_addition(s, store);
    // The five records and their five keys are one change.
    store.commit();
    return true;
  }
}

void draw_employee_selection(Desk& s, std::string_view esc_legend) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kGreen, kBlack);
  // The caller has to test and clear the escaped flag after its prompt.
  s.prompts.escape_allowed = true;
  draw_box(s.con, 6, 25, 25, 3);
  s.con.colour(kBrown, kBlack);
  print_at(s.con, 7, 28, "EMPLOYEE  SELECTION");
  s.con.colour(kGreen, kBlack);
  draw_box(s.con, 11, 20, 35, 5);
  print_at(s.con, 12, 30, esc_legend);
  print_at(s.con, 14, 29, "Employee No.");
}

void change_employees(Desk& s, PayrollStore& store) {
  open_employees(s, store);
  for (;;) {
    draw_employee_selection(s, "   ESC = MENU  ");
    const std::string value = prompt_one(s.con, s.prompts, 14, 43, 3, "U");
    // Esc is tested ahead of the value, so it leaves the screen whatever was typed; the flag is
    // cleared, or a later test would take it for a new Esc.
    if (s.prompts.escaped) {
      s.prompts.escaped = false;
      store.close_employees();
      return;
    }
    if (value.empty()) {
      s.con.beep();
      continue;
    }
    // Padding lets "7" find "007"; an empty entry was turned away above, or it would look up
    // "000".
    std::optional<EmployeeName> employee = store.find_employee_name(pad_employee_number(value));
    if (!employee) {
      show_alert(s.con, {16, 28, "ACCOUNT NOT FOUND!", 17, 28});
      continue;
    }
    change_screen(s, store, std::move(*employee));
  }
}

}  // namespace quillary
