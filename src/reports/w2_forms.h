// Main-menu choice 11: prints the W-2 forms and the employer totals form.
#pragma once

#include <string_view>

namespace quillary {

struct Desk;
class PayrollStore;
struct EmployerData;
struct ReportPrinter;

void print_w2_forms(PayrollStore& store, ReportPrinter& p, Desk& d);

// The figures of one form: an employee's sums or the employer's totals.
struct W2Figures {
  double wages = 0;
  double fica_wages = 0;
  double fica = 0;
  double federal = 0;
  double state = 0;
  double local = 0;
};

// The fields of one employee's form besides the employer's.
struct W2Form {
  std::string_view number;  // the employee number
  std::string_view ssn;
  std::string_view name;
  std::string_view address;
  std::string_view city;  // city, state and zip
  W2Figures figures;
};

// The 22 lines of one employee's form; line 19 holds the local withholding when it is
// 0.01 or more and is empty otherwise.
void print_w2_form(ReportPrinter& p, const EmployerData& e, const W2Form& f);

// One employee's form with every text field filled with X and every amount with 9s
// (local withholding included), for lining up the stationery.
void print_w2_test_form(ReportPrinter& p);

}  // namespace quillary
