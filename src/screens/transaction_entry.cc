// Placeholder until this function lands: the menu beeps and shows itself again.
#include "screens/transaction_entry.h"

#include "shell/state.h"

namespace quillary {

void enter_transactions(State& s) { s.con.beep(); }

}  // namespace quillary

namespace quillary {
void change_transactions(State& s) { s.con.beep(); }
}  // namespace quillary
