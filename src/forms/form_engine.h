// The form engine: screen-image forms with a built-in catalogue of field definitions,
// picture-driven field editing, navigation and validation.
#pragma once

#include <string>

namespace quillary {

struct State;

struct FormEngine {
  // Variables shared with the callers.
  int form_number = 0;
  std::string form_exit_key;
  std::string form_reference;
  std::string current_quarter;
};

// Prepares the engine once at program start.
void init_form_engine(State& s);
// Runs form s.forms.form_number once; afterwards form_exit_key holds the ending key.
void open_form(State& s);

}  // namespace quillary
