// Start-up and the main menu, the hub of the program.
#pragma once

namespace quillary {

struct State;

// Runs the start-up steps and then the main menu until the program ends; returns the
// exit status (0 after choice 13, 1 after the fatal-error stop).
int start_up(State& s);
// Draws the menu, reads a choice and runs its function, again and again. Returns the
// exit status when the program ends.
int main_menu(State& s);

}  // namespace quillary
