// Placeholder until this function lands: the menu beeps and shows itself again.
#include "screens/employee_screens.h"

#include "shell/state.h"

namespace quillary {

void change_employees(State& s) { s.con.beep(); }

}  // namespace quillary
