// Placeholder until this function lands: the menu beeps and shows itself again.
#include "reports/name_listing.h"

#include "shell/state.h"

namespace quillary {

void print_name_listing(State& s) { s.con.beep(); }

}  // namespace quillary
