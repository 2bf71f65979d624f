#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace quillary {
namespace {

// True when text has the shape of pattern, where '9' stands for any digit.
bool has_shape(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

TEST(SystemClock, Formats) {
  SystemClock clock;
  EXPECT_TRUE(has_shape(clock.date(), "99-99-9999")) << clock.date();
  EXPECT_TRUE(has_shape(clock.time(), "99:99:99")) << clock.time();
}

}  // namespace
}  // namespace quillary
