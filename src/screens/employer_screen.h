// The employer data screen: the operator enters or changes the eleven employer values;
// the screen is left only when they are accepted with "Y", and then written.
#pragma once

namespace quillary {

struct Desk;
class PayrollStore;

void edit_employer_data(Desk& d, PayrollStore& store);

}  // namespace quillary
