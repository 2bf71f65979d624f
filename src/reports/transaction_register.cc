// Placeholder until this function lands: the menu beeps and shows itself again.
#include "reports/transaction_register.h"

#include "shell/state.h"

namespace quillary {

void print_transaction_register(State& s) { s.con.beep(); }

}  // namespace quillary
