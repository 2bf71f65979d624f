// Payroll transaction entry (main-menu choice 1) and changes and deletions of open
// transactions (choice 3), on the two transaction forms.
#pragma once

namespace quillary {

struct Desk;
class PayrollStore;

// Main-menu choice 1: enters new payroll transactions for one quarter, employee after
// employee, adding unknown employees on the fly.
void enter_transactions(Desk& d, PayrollStore& store);
// Main-menu choice 3: changes and deletes open transactions by their number.
void change_transactions(Desk& d, PayrollStore& store);

}  // namespace quillary
