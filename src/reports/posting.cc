// Placeholder until this function lands: the menu beeps and shows itself again.
#include "reports/posting.h"

#include "shell/state.h"

namespace quillary {

void post_transactions(State& s) { s.con.beep(); }

}  // namespace quillary
