#include "screens/employee_screens.h"

#include <cctype>

#include "data/keyed_index.h"
#include "data/master_file.h"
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
  const Entry entries[] = {{10, 40, 11}, {12, 36, 20}, {13, 36, 20}, {14, 36, 25}, {16, 0, 1}};
  for (int i = 1; i <= 5; ++i) {
    const Entry& d = entries[i - 1];
    PromptField& f = s.prompts.define(i, d.row, i == 5 ? answer_column : d.column, d.length,
                                      i == 1 ? ssn_type : (i == 5 ? "U" : "A"));
    f.link_left = f.link_up = i - 1;
    f.link_right = f.link_down = (i < 5) ? i + 1 : 0;
  }
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The change screen for the employee in s.master; returns when the employee was saved
// or deleted.
void change_screen(Desk& s) {
  const std::string e = s.master.master_key.substr(0, 3);
  for (;;) {
    open_screen(s.con, {kBrown, 3, 22, 34, 3, kGreen, 4, 28, "EMPLOYEE MASTER CHANGES"});
    s.con.colour(kBrown, kBlack);
    draw_employee_form(s, e, 27, "Process?  (Y/N/Delete)");
    define_employee_fields(s, "A", 54);
    s.prompts[1].default_text = s.master.ssn;
    s.prompts[2].default_text = s.master.employee_name;
    s.prompts[3].default_text = s.master.employee_address;
    s.prompts[4].default_text = s.master.employee_city_state_zip;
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
      index_remove(s.index, e + "!");
      for (int q = 1; q <= 4; ++q) index_remove(s.index, e + s.quarter_digits[q]);
      commit_changes(s);
      return;
    }
    s.master.ssn = s.prompts[1].value;
    s.master.employee_name = s.prompts[2].value;
    s.master.employee_address = s.prompts[3].value;
    s.master.employee_city_state_zip = s.prompts[4].value;
    write_name_record(s);
    commit_changes(s);
    return;
  }
}

}  // namespace

std::string pad_employee_number(const std::string& number) {
  std::string padded = number;
  while (padded.size() < 3) padded.insert(padded.begin(), '0');
  return padded;
}

bool add_employee(Desk& s, const std::string& e) {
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
    s.prompts[1].mask.clear();
    if (answer == "N") return false;

    // All five records must fit, or none is written: an employee without its quarter
    // records could never be posted to.
    if (!master_file_has_room(s, kEmployeeRecords)) refuse_master_addition(s);
    s.master.ssn = s.prompts[1].value;
    s.master.employee_name = s.prompts[2].value;
    s.master.employee_address = s.prompts[3].value;
    s.master.employee_city_state_zip = s.prompts[4].value;
    append_employee_records(s, e);
    // The five records and their five keys are one change.
    commit_changes(s);
    return true;
  }
}

void append_employee_records(Desk& s, const std::string& e) {
  s.master.master_key = e + "!";
  append_master_record(s);
  index_insert(s.index, s.master.master_key, s.master_recno);
  write_name_record(s);
  clear_amounts(s.master);
  for (int q = 1; q <= 4; ++q) {
    append_master_record(s);
    s.master.master_key = e + s.quarter_digits[q];
    index_insert(s.index, s.master.master_key, s.master_recno);
    write_quarter_record(s);
  }
}

void draw_employee_selection(Desk& s, std::string_view esc_legend) {
  s.con.colour(kLightGrey, kBlack);
  s.con.clear_screen();
  s.con.colour(kGreen, kBlack);
  s.prompts.escape_allowed = true;
  draw_box(s.con, 6, 25, 25, 3);
  s.con.colour(kBrown, kBlack);
  print_at(s.con, 7, 28, "EMPLOYEE  SELECTION");
  s.con.colour(kGreen, kBlack);
  draw_box(s.con, 11, 20, 35, 5);
  print_at(s.con, 12, 30, esc_legend);
  print_at(s.con, 14, 29, "Employee No.");
}

void change_employees(Desk& s) {
  open_master_files(s);
  for (;;) {
    draw_employee_selection(s, "   ESC = MENU  ");
    const std::string value = prompt_one(s.con, s.prompts, 14, 43, 3, "U");
    if (s.prompts.escaped) {
      s.prompts.escaped = false;
      close_master_files(s);
      return;
    }
    if (value.empty()) {
      s.con.beep();
      continue;
    }
    const std::string e = pad_employee_number(value);
    if (!index_find(s.index, e + "!")) {
      s.con.beep();
      s.con.colour(kRed, kBlack);
      print_at(s.con, 16, 28, "ACCOUNT NOT FOUND!");
      s.con.colour(kLightGrey, kBlack);
      print_at(s.con, 17, 28, "Press any key to continue...");
      s.con.wait_key();
      continue;
    }
    read_indexed_name_record(s);
    change_screen(s);
  }
}

}  // namespace quillary
