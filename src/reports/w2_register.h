// Main-menu choice 10: prints the W-2 register.
#pragma once

namespace quillary {

struct State;

void print_w2_register(State& s);

}  // namespace quillary
