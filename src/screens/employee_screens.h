// Main-menu choice 5: changes and deletes employees.
#pragma once

namespace quillary {

struct State;

void change_employees(State& s);

}  // namespace quillary
