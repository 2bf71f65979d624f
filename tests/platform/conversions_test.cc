/*
 * Checks the conversions between numbers and text and the two rounding rules, mostly through
 * tables that pair an input with its expected result. Each failure prints the input, so the table
 * row can be found. One test instead draws random cent amounts and compares the rounded
 * floating-point sum with the same sum done in integers.
 */
#include "platform/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quillary {
namespace {

TEST(NumberText, Examples) {
  struct Case {
    double x;
    const char* text;
  };
  // A number that is not negative starts with a space in place of the sign, and a fraction has no
  // zero before its point. Past 16 digits the text turns to a D exponent.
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
  // Below 1 in size the text has three decimals, cut and not rounded: 0.0049 gives 0.004. The
  // minus stays even when no digit is left, as in -0.000.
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
  // The longest numeric start counts and the rest is ignored, so 1E+ reads as 1; text with no
  // number gives 0.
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

TEST(RoundToCent, HalvesGoAwayFromZeroOnTheSixteenDigits) {
  const double cases[][2] = {
      {100.10 - 0.20, 99.9},  // 99.89999999999999: just below the cent
      {0.125, 0.13},
      {-0.125, -0.13},
      {2.675, 2.68},  // binary 2.67499999999999982..., 16 digits 2.675
      {923.125, 923.13},
      {0.004999, 0},
      {0.005, 0.01},
      {-0.001, 0},
      {1234.5649999, 1234.56},
      {1e-300, 0},
      {45035996273.70, 45035996273.7},
      {1e16, 1e16},  // no cents at this size
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_cent(c[0]), c[1]) << "x=" << c[0];
  // EXPECT_EQ takes -0.0 and 0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(round_to_cent(-0.001)));
  EXPECT_TRUE(std::isnan(round_to_cent(std::nan(""))));
}

// The net pay of amounts typed to the cent, summed as the forms sum them, is the exact
// number of cents: every sum whose binary value lies just below (or above) a cent.
TEST(RoundToCent, SumsOfCentAmountsComeOutExact) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> amount(0, 999999);  // 0.00 to 9999.99
  int below = 0;
  for (int i = 0; i < 200000; ++i) {
    int64_t c[9];
    // Two rounds in three use small amounts, 0.00 to 99.99: 999999 / 100 is 9999 cents.
    for (int64_t& v : c) v = amount(random) / (i % 3 == 0 ? 1 : 100);
    auto d = [&](int k) { return static_cast<double>(c[k]) / 100; };
    const double sum = (d(0) + d(1)) - (d(2) + d(3) + d(4) + d(5) + d(6) + d(7) + d(8));
    // Integer cents carry no rounding error, so this sum is the reference.
    const int64_t cents = (c[0] + c[1]) - (c[2] + c[3] + c[4] + c[5] + c[6] + c[7] + c[8]);
    const double exact = static_cast<double>(cents) / 100;
    if (sum < exact) ++below;
    ASSERT_EQ(round_to_cent(sum), exact) << "cents=" << cents << " sum=" << sum;
  }
  // Without this count the test could pass without meeting the hard sums.
  EXPECT_GT(below, 1000);  // the case was met often
}

TEST(RoundToWhole, HalvesGoToEven) {
  const double cases[][2] = {{0.5, 0}, {1.5, 2},  {2.5, 2}, {-0.5, 0}, {-1.5, -2},
                             {0.9, 1}, {1.49, 1}, {13, 13}, {-2.5, -2}};
  for (const auto& c : cases) EXPECT_EQ(round_to_whole(c[0]), c[1]) << "x=" << c[0];
}

}  // namespace
}  // namespace quillary
