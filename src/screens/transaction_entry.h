// Main-menu choice 1: enters new payroll transactions for one quarter.
#pragma once

namespace quillary {

struct State;

void enter_transactions(State& s);

}  // namespace quillary

namespace quillary {
// Main-menu choice 3: changes and deletes open transactions by their number.
void change_transactions(State& s);
}  // namespace quillary
