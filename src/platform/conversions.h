// The number and text conversions shared by the menu, the prompt screens, the employer
// data file, the form engine and the reports.
#pragma once

#include <string>
#include <string_view>

namespace quillary {

// The standard number text: a blank for a non-negative value or "-", then the value
// rounded to 16 significant digits, without trailing fraction zeros, without the point
// when nothing follows it and without a leading zero before the point (0.9995 gives
// " .9995", 0 gives " 0"). Exponent form ("1.5D+20") only far outside any amount.
std::string number_text(double x);

// The text with which an amount is offered in a field: number_text for magnitudes
// above 0.999, otherwise " 0.ddd" / "-0.ddd" with the thousandths cut, not rounded.
std::string amount_to_text(double x);

// The number that a typed text stands for: leading blanks, tabs and line feeds are
// skipped, then an optional sign, digits, an optional point with digits and an
// optional exponent (E or D, optional sign, digits). 0 when no digit was read.
double text_to_number(std::string_view text);

// The nearest whole number; halves go to the even neighbour.
double round_to_whole(double x);

// x rounded to the cent, halves away from zero, judged on its 16 significant digits
// (decimal_digits, the digits the printed runs round): the double nearest to that many
// cents. 99.89999999999999 (100.10 - 0.20) gives 99.9, 0.125 gives 0.13, -0.125 gives
// -0.13, 2.675 gives 2.68 as a printed run shows it. Not finite, or too large to have
// cents (|x| >= 2^52 / 100), x is returned as it is.
double round_to_cent(double x);

// 16 significant digits of x as a plain digit string and a decimal exponent:
// x = 0.d1d2d3... x 10^exponent. Trailing zeros removed; "0" with exponent 0 for zero.
// Shared by number_text and the print templates.
struct DecimalDigits {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros, "" for zero
  int exponent = 0;    // position of the decimal point relative to the digits
};
DecimalDigits decimal_digits(double x);

// number_text of the value whose digits these are.
std::string number_text(const DecimalDigits& d);

}  // namespace quillary
