// Keys that take a first start through its screens.
#pragma once

#include <string>

#include "platform/keys.h"
#include "testing/headless.h"

namespace quillary::testing {

// Keys that accept the employer screen: Enter through the eleven values, "Y".
inline void accept_employer_screen(HeadlessBackend& keys, const std::string& name = "") {
  for (int i = 1; i <= 11; ++i) {
    if (i == 9 && !name.empty()) keys.type(name);
    keys.key(keys::kEnter);
  }
  keys.type("Y");
  keys.key(keys::kEnter);
}

inline void choose_exit(HeadlessBackend& keys) {
  keys.type("13");
  keys.key(keys::kEnter);
}

}  // namespace quillary::testing
