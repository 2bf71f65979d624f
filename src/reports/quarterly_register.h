// Main-menu choice 8: prints the quarterly payroll register.
#pragma once

namespace quillary {

struct State;

void print_quarterly_register(State& s);

}  // namespace quillary
