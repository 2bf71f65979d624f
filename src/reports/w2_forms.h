// Main-menu choice 11: prints the W-2 forms and the employer totals form.
#pragma once

namespace quillary {

struct State;

void print_w2_forms(State& s);

}  // namespace quillary
