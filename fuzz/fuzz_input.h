// What the fuzzers share: a reader of the input bytes, and key texts as the keyboard
// reader delivers them, drawn from those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/keys.h"

namespace quillary::fuzzing {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  size_t left() const { return at_ < size_ ? size_ - at_ : 0; }
  int byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A number from lo to hi.
  int in(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
  // Up to n bytes.
  std::string text(size_t n) {
    std::string t;
    while (t.size() < n && !empty()) t += static_cast<char>(byte());
    return t;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// One key text from the input. Bytes below 0xC0 are typed characters (control
// characters and code page 437 characters beyond ASCII included, but never NUL, which
// only starts an extended key); the rest pick the extended keys the program knows, or
// any scan code after 0xFF.
inline std::string next_key(Input& in) {
  static const unsigned char kScans[] = {15, 59, 60, 61,  62,  63,  64,  65,  66,
                                         67, 68, 71, 72,  73,  75,  77,  79,  80,
                                         81, 82, 83, 115, 116, 117, 118, 119, 132};
  const int b = in.byte();
  if (b < 0xC0) return std::string(1, static_cast<char>(b == 0 ? ' ' : b));
  if (b == 0xFF) return keys::extended(static_cast<unsigned char>(in.byte()));
  return keys::extended(kScans[static_cast<size_t>(b - 0xC0) % sizeof kScans]);
}

}  // namespace quillary::fuzzing
