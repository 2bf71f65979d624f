// Placeholder until this function lands: the menu beeps and shows itself again.
#include "reports/w2_forms.h"

#include "shell/state.h"

namespace quillary {

void print_w2_forms(State& s) { s.con.beep(); }

}  // namespace quillary
