// Main-menu choice 2: prints every open transaction, two lines each, with totals.
#pragma once

namespace quillary {

struct Desk;
struct ReportPrinter;

void print_transaction_register(Desk& d, ReportPrinter& p);

}  // namespace quillary
