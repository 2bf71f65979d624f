// Main-menu choice 10: prints the W-2 register.
#pragma once

namespace quillary {

struct Desk;
struct ReportPrinter;

void print_w2_register(Desk& d, ReportPrinter& p);

}  // namespace quillary
