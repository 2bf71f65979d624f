// Employee master maintenance: the new-employee screen used by transaction entry, and
// main-menu choice 5, which changes and deletes employees.
#pragma once

#include <string>
#include <string_view>

namespace quillary {

struct Desk;
class PayrollStore;

// Pads an employee number on the left with "0" to three characters ("" gives "000").
std::string pad_employee_number(const std::string& number);

// The new-employee screen for employee number e (already padded), with the employees
// open. Returns true when the employee was created (five records, five index entries),
// false when the operator answered "N". Throws BackToMenu (files closed) when the
// master file has no room for five more records.
bool add_employee(Desk& d, PayrollStore& store, const std::string& e);

// The employee selection screen of transaction entry and of choice 5 (they differ in
// the placing of their Esc legend); allows Esc for the prompt that follows.
void draw_employee_selection(Desk& d, std::string_view esc_legend);

// Main-menu choice 5: changes and deletes employees.
void change_employees(Desk& d, PayrollStore& store);

}  // namespace quillary
