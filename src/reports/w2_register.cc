// Placeholder until this function lands: the menu beeps and shows itself again.
#include "reports/w2_register.h"

#include "shell/state.h"

namespace quillary {

void print_w2_register(State& s) { s.con.beep(); }

}  // namespace quillary
