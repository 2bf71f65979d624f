// Main-menu choice 9: prints the quarterly state payroll forms.
#pragma once

namespace quillary {

struct State;

void print_quarterly_forms(State& s);

}  // namespace quillary
