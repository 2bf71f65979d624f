// Main-menu choice 4: posts every open transaction into its quarter record and prints the payroll
// journal.
#pragma once

namespace quillary {

struct Desk;
struct ReportPrinter;

void post_transactions(Desk& d, ReportPrinter& p);

}  // namespace quillary
