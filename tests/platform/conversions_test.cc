/*
 * Pins the number conversions by example: a double to text in two forms, text back to a double,
 * and rounding to a whole number. Both text forms put a space where a negative number has its
 * minus sign.
 */
#include "platform/conversions.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

TEST(NumberText, Examples) {
  struct Case {
    double x;
    const char* text;
  };
  // 1e15 still prints in plain digits, while the 18-digit value is rounded to 16 significant
  // digits with a D exponent. Negative zero loses its sign.
  const Case cases[] = {
      {1234.56, " 1234.56"},
      {-12.5, "-12.5"},
      {0.9995, " .9995"},
      {0, " 0"},
      {-0.0, " 0"},
      {7000, " 7000"},
      {45000.5, " 45000.5"},
      {-0.25, "-.25"},
      {100, " 100"},
      {0.1, " .1"},
      {1e15, " 1000000000000000"},
      {123456789012345678.0, " 1.234567890123457D+17"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.x), c.text) << "x=" << c.x;
}

TEST(AmountToText, Examples) {
  struct Case {
    double x;
    const char* text;
  };
  // Below 1 in size an amount gets three decimals, cut and not rounded: 0.0049 gives 0.004. The
  // sign stays even on "-0.000".
  const Case cases[] = {
      {0, " 0.000"},       {0.5, " 0.500"},    {0.05, " 0.050"},    {-0.25, "-0.250"},
      {0.0049, " 0.004"},  {0.999, " 0.999"},  {1, " 1"},           {-1000.5, "-1000.5"},
      {1234.5, " 1234.5"}, {-0.999, "-0.999"}, {-0.0004, "-0.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(amount_to_text(c.x), c.text) << "x=" << c.x;
}

TEST(TextToNumber, Examples) {
  struct Case {
    const char* text;
    double x;
  };
  // Reading stops at the first character that cannot continue the number, so "1E+" drops its
  // unfinished exponent and gives 1.
  const Case cases[] = {
      {"12AB", 12},
      {"1.", 1},
      {".5", 0.5},
      {"", 0},
      {"  -3.25E2", -325},
      {"1 2", 1},
      {"-", 0},
      {"+", 0},
      {".", 0},
      {"\t\n 7", 7},
      {"2D3", 2000},
      {"1E", 1},
      {"1E+", 1},
      {"-0.5", -0.5},
      {"01", 1},
      {"abc", 0},
      {"1.5e-1", 0.15},
      {" 1234.56", 1234.56},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(text_to_number(c.text), c.x) << "text=" << c.text;
}

TEST(RoundToWhole, HalvesGoToEven) {
  // The result for -0.5 may be negative zero, which compares equal to 0.
  const double cases[][2] = {{0.5, 0}, {1.5, 2},  {2.5, 2}, {-0.5, 0}, {-1.5, -2},
                             {0.9, 1}, {1.49, 1}, {13, 13}, {-2.5, -2}};
  for (const auto& c : cases) EXPECT_EQ(round_to_whole(c[0]), c[1]) << "x=" << c[0];
}

}  // namespace
}  // namespace quillary
