// Screens as text, for tests that compare the console grid with a literal picture of
// the 25 rows: the characters (code page 437 shown as Unicode, so that the frames read
// as frames) and, when colours matter, one letter per cell for its attribute.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace quillary::testing {

// The 25 rows as UTF-8 text, each without its trailing blanks and ended by '\n'.
std::string screen_text(const Console& con);

// A letter that stands for one attribute (foreground | background << 4) in a colour
// picture.
struct ColourLetter {
  char letter;
  uint8_t attribute;
};

// The 25 rows of attributes, one letter per cell from the legend, each row without its
// trailing blanks and ended by '\n'. Light grey on black, the cleared screen, is a
// blank unless the legend names it; an attribute the legend lacks shows as '?'.
std::string screen_colours(const Console& con, std::initializer_list<ColourLetter> legend);

// Compares a picture made by screen_text or screen_colours with the expected one: 25
// rows, each ended by '\n'. The expected text may start with one more '\n' (which is
// dropped), so that it can be written as a raw string whose first row starts on the
// line after R"(. The failure message lists each row that differs, then the whole
// actual picture.
::testing::AssertionResult screen_is(const std::string& actual, std::string_view expected);

}  // namespace quillary::testing
