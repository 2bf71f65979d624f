// Placeholder until this function lands: the menu beeps and shows itself again.
#include "reports/ytd_reset.h"

#include "shell/state.h"

namespace quillary {

void reset_year_to_date(State& s) { s.con.beep(); }

}  // namespace quillary
