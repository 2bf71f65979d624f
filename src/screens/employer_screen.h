// The employer data screen: the operator enters or changes the eleven employer values;
// the screen is left only when they are accepted with "Y", and then written.
#pragma once

namespace quillary {

struct Desk;

void edit_employer_data(Desk& s);

}  // namespace quillary
