#include "testing/headless.h"

namespace quillary {

std::string HeadlessBackend::read_key(int timeout_ms) {
  if (keys_.empty()) {
    // A non-blocking poll finds no key; a blocking wait would never end.
    if (timeout_ms == 0) return {};
    throw OutOfKeys();
  }
  std::string k = std::move(keys_.front().text);
  keys_.pop_front();
  return k;
}

int HeadlessBackend::beep_count() const {
  int n = 0;
  for (const auto& s : sounds) n += s.beep ? 1 : 0;
  return n;
}

}  // namespace quillary
