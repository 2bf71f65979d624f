// Main-menu choice 10: prints the W-2 register.
#pragma once

namespace quillary {

struct Desk;
class PayrollStore;
struct ReportPrinter;

void print_w2_register(PayrollStore& store, ReportPrinter& p, Desk& d);

}  // namespace quillary
