// Main-menu choice 11: prints the W-2 forms and the employer totals form.
#pragma once

namespace quillary {

struct Desk;
struct ReportPrinter;

void print_w2_forms(Desk& d, ReportPrinter& p);

}  // namespace quillary
