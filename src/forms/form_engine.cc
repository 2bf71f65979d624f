// Placeholder until the engine lands.
#include "forms/form_engine.h"

#include "shell/state.h"

namespace quillary {

void init_form_engine(State&) {}
void open_form(State&) {}

}  // namespace quillary
