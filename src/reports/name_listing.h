// Main-menu choice 6: prints the employee listing in employee-number order.
#pragma once

namespace quillary {

struct Desk;
struct ReportPrinter;

void print_name_listing(Desk& d, ReportPrinter& p);

}  // namespace quillary
