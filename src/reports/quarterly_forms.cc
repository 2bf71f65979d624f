// Placeholder until this function lands: the menu beeps and shows itself again.
#include "reports/quarterly_forms.h"

#include "shell/state.h"

namespace quillary {

void print_quarterly_forms(State& s) { s.con.beep(); }

}  // namespace quillary
