// Amounts of the record tests as little-endian IEEE 754 doubles written out by hand.
#pragma once

#include <string>

namespace quillary::testing {

inline const std::string k1000 = std::string("\x00\x00\x00\x00\x00\x40\x8f\x40", 8);    // 1000.0
inline const std::string k76_5 = std::string("\x00\x00\x00\x00\x00\x20\x53\x40", 8);    // 76.5
inline const std::string kMinus2 = std::string("\x00\x00\x00\x00\x00\x00\x00\xc0", 8);  // -2.0
inline const std::string kZero(8, '\0');

}  // namespace quillary::testing
