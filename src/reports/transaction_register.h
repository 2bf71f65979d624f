// Main-menu choice 2: prints every open transaction, two lines each, with totals.
#pragma once

namespace quillary {

struct Desk;
class PayrollStore;
struct ReportPrinter;

void print_transaction_register(PayrollStore& store, ReportPrinter& p, Desk& d);

}  // namespace quillary
