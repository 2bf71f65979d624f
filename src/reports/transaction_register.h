// Main-menu choice 2: prints every open transaction, two lines each, with totals.
#pragma once

namespace quillary {

struct State;

void print_transaction_register(State& s);

}  // namespace quillary
