#include "platform/conversions.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillary {

DecimalDigits decimal_digits(double x) {
  DecimalDigits d;
  if (x == 0 || !std::isfinite(x)) return d;
  d.negative = x < 0;
  char buf[64];
  // The shortest text of at most 16 significant digits that reads back as x; a value
  // that needs 17 digits is rounded to 16 (so 0.9995 stays 0.9995, and 2.675 is seen
  // as the decimal 2.675 that was typed).
  const double ax = std::fabs(x);
  for (int precision = 0; precision <= 15; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, ax);
    if (precision == 15 || std::strtod(buf, nullptr) == ax) break;
  }
  std::string mantissa;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') mantissa.push_back(*p);
  }
  int exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  d.digits = mantissa;
  d.exponent = exp10 + 1;
  return d;
}

std::string number_text(double x) {
  DecimalDigits d = decimal_digits(x);
  std::string out = d.negative ? "-" : " ";
  if (d.digits.empty()) return out + "0";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent > 16 || d.exponent < -15) {
    // Far beyond any amount: d.ddddD+xx.
    out += d.digits.substr(0, 1);
    if (n > 1) out += "." + d.digits.substr(1);
    const int e = d.exponent - 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "D%c%02d", e < 0 ? '-' : '+', std::abs(e));
    return out + buf;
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

}  // namespace quillary
