// Main-menu choice 6: prints the employee listing in employee-number order.
#pragma once

namespace quillary {

struct Desk;
class PayrollStore;
struct ReportPrinter;

void print_name_listing(PayrollStore& store, ReportPrinter& p, Desk& d);

}  // namespace quillary
