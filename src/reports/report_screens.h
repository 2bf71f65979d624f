// Screens shared by the transaction register and the posting run.
#pragma once

namespace quillary {

struct Desk;
class PayrollStore;

// The no-transactions screen: colour 7 on 0, cleared screen, one beep,
// "NO TRANSACTIONS TO POST!" in red at row 12, column 25 and the key prompt below it;
// waits for a key and closes every file. The caller then returns to the menu.
void show_no_transactions(Desk& d, PayrollStore& store);

}  // namespace quillary
