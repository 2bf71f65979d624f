// Main-menu choice 4: posts every open transaction into its quarter record and prints the payroll
// journal.
#pragma once

namespace quillary {

struct State;

void post_transactions(State& s);

}  // namespace quillary
