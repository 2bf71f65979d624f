#include "platform/conversions.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fast_path_checks.h"

namespace quillary {

namespace {

// The digits and the decimal exponent of a text "d.ddde+XX" or "de-XX" written by
// std::to_chars in scientific form; trailing zeros are dropped.
void read_scientific(const char* first, const char* last, DecimalDigits& d) {
  char digits[32];
  size_t n = 0;
  const char* p = first;
  for (; p != last && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  while (n > 0 && digits[n - 1] == '0') --n;
  d.digits.assign(digits, n);
  int exp10 = 0;
  if (p != last) {
    const bool negative = p[1] == '-';
    for (p += 2; p != last; ++p) exp10 = exp10 * 10 + (*p - '0');
    if (negative) exp10 = -exp10;
  }
  d.exponent = exp10 + 1;
}

// The digits the plain way: 1 to 16 significant digits tried in turn, each correctly
// rounded, until the text reads back as the value (16 when none does).
DecimalDigits searched_digits(double x) {
  DecimalDigits d;
  if (x == 0 || !std::isfinite(x)) return d;
  d.negative = x < 0;
  const double ax = std::fabs(x);
  char buf[32];
  for (int precision = 0; precision <= 15; ++precision) {
    const char* const end =
        std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, precision).ptr;
    double back = 0;
    std::from_chars(buf, end, back);
    if (precision == 15 || back == ax) {
      read_scientific(buf, end, d);
      break;
    }
  }
  return d;
}

DecimalDigits shortest_digits(double x) {
  DecimalDigits d;
  if (x == 0 || !std::isfinite(x)) return d;
  d.negative = x < 0;
  const double ax = std::fabs(x);
  // The digits are the correctly rounded text of the fewest significant digits (at
  // most 16) that reads back as x: 0.9995 stays 0.9995, 2.675 is seen as the decimal
  // 2.675 that was typed, and a value that needs 17 digits is rounded to 16.
  //
  // The shortest text that reads back (k digits) is, of the k-digit texts that read
  // back, the one nearest to x (std::to_chars promises that). For k <= 15 it is the correctly
  // rounded k-digit text:
  // - Away from powers of two the interval of texts that read back as x is symmetric
  //   about x, so the nearest k-digit decimal of all lies in it whenever any does.
  // - Two k-digit decimals at the same distance either side of x would put x at
  //   (d + 1/2) 10^j, a multiple of 2^(j-1) and of no higher power of two; both read
  //   back only when the spacing of doubles at x exceeds 10^j, which makes
  //   x / 10^j = d + 1/2 exceed 2^52: d has at least 16 digits.
  // - At the powers of two (interval narrower below x) the correctly rounded text of
  //   k <= 15 digits reads back for every one of them
  //   (tests/reports/number_texts_differential_test.cc goes through them all).
  // For k = 16 the correctly rounded text may not read back (a few powers of two), but
  // no shorter text does either, so the 16-digit correctly rounded text stands, as it
  // does for every value that needs 17 digits.
  char buf[32];
  const auto shortest = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific);
  int significant = 0;
  for (const char* p = buf; p != shortest.ptr && *p != 'e'; ++p) significant += *p != '.';
  if (significant < 16) {
    read_scientific(buf, shortest.ptr, d);
    return d;
  }
  const auto rounded = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 15);
  read_scientific(buf, rounded.ptr, d);
  return d;
}

}  // namespace

DecimalDigits decimal_digits(double x) {
  DecimalDigits d = shortest_digits(x);
  if constexpr (kCheckFastPaths) {
    const DecimalDigits plain = searched_digits(x);
    if (plain.negative != d.negative || plain.digits != d.digits || plain.exponent != d.exponent) {
      std::fprintf(stderr,
                   "quillary: checked fast path: the shortest digits of %.17g are %s e%d, the "
                   "search's %s e%d\n",
                   x, d.digits.c_str(), d.exponent, plain.digits.c_str(), plain.exponent);
      std::abort();
    }
  }
  return d;
}

std::string number_text(double x) {
  return number_text(decimal_digits(x));
}

std::string number_text(const DecimalDigits& d) {
  std::string out = d.negative ? "-" : " ";
  if (d.digits.empty()) return out + "0";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent > 16 || d.exponent < -15) {
    // Far beyond any amount: d.ddddD+xx.
    out += d.digits.substr(0, 1);
    if (n > 1) out += "." + d.digits.substr(1);
    const int e = d.exponent - 1;
    out += e < 0 ? "D-" : "D+";
    const int magnitude = std::abs(e);
    if (magnitude >= 100) out += static_cast<char>('0' + magnitude / 100);
    out += static_cast<char>('0' + magnitude / 10 % 10);
    out += static_cast<char>('0' + magnitude % 10);
    return out;
  }
  if (d.exponent <= 0) {
    out += ".";
    out.append(static_cast<size_t>(-d.exponent), '0');
    out += d.digits;
  } else if (d.exponent >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.exponent - n), '0');
  } else {
    out += d.digits.substr(0, d.exponent) + "." + d.digits.substr(d.exponent);
  }
  return out;
}

std::string amount_to_text(double x) {
  if (x > 0.999 || x < -0.999) return number_text(x);
  std::string t = number_text(1000 * x);
  if (size_t dot = t.find('.'); dot != std::string::npos) t.resize(dot);
  const std::string prefix = (!t.empty() && t[0] == ' ') ? " 0." : "-0.";
  t.erase(0, 1);
  if (size_t blank = t.find(' '); blank != std::string::npos) t.resize(blank);
  while (t.size() < 3) t.insert(t.begin(), '0');
  return prefix + t;
}

double text_to_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
  bool any_digit = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    number.push_back(text[i++]);
    any_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    number.push_back(text[i++]);
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number.push_back(text[i++]);
      any_digit = true;
    }
  }
  if (!any_digit) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
    bool exp_digit = false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      // Keep the exponent in a range strtod handles without surprises.
      if (exponent.size() < 8) exponent.push_back(text[j]);
      ++j;
      exp_digit = true;
    }
    if (exp_digit) number += exponent;
  }
  double value = std::strtod(number.c_str(), nullptr);
  if (std::isinf(value)) value = std::copysign(1.7976931348623157e308, value);
  return value;
}

double round_to_whole(double x) {
  if (!std::isfinite(x)) return x;
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double r = std::nearbyint(x);
  std::fesetround(saved);
  return r == 0 ? 0.0 : r;
}

double round_to_cent(double x) {
  constexpr double kLargestWithCents = 4503599627370496.0 / 100;  // 2^52 cents
  if (!std::isfinite(x) || std::fabs(x) >= kLargestWithCents) return x;
  const DecimalDigits d = decimal_digits(x);
  // x = 0.d1 d2 ... x 10^exponent: the cents are the digits before position
  // exponent + 2, the digit there decides the rounding.
  const int cut = d.exponent + 2;
  const int n = static_cast<int>(d.digits.size());
  int64_t cents = 0;
  for (int i = 0; i < cut; ++i)
    cents = cents * 10 + (i < n ? d.digits[static_cast<size_t>(i)] - '0' : 0);
  if (cut >= 0 && cut < n && d.digits[static_cast<size_t>(cut)] >= '5') ++cents;
  if (cents == 0) return 0.0;
  const double r = static_cast<double>(cents) / 100;
  return d.negative ? -r : r;
}

}  // namespace quillary
