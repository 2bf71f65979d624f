// Main-menu choice 9: prints the quarterly state payroll forms.
#pragma once

namespace quillary {

struct Desk;
struct ReportPrinter;

void print_quarterly_forms(Desk& d, ReportPrinter& p);

}  // namespace quillary
