// Main-menu choice 6: prints the employee listing in employee-number order.
#pragma once

namespace quillary {

struct State;

void print_name_listing(State& s);

}  // namespace quillary
