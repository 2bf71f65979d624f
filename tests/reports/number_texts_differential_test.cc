// The number texts against the search they replace: decimal_digits once tried 1 to 16
// significant digits with printf and strtod until the text read back as the value. The
// loop, and the texts built on it, are kept here as the reference; every value of a
// large random sample and of the edge sets must give the same digits and the same
// number_text, amount_to_text and print-template texts.
//
// The numeric fields are also checked shape by shape: every field of 0 to 6 decimals up
// to past the widest blanked in a move of fixed size (32), with and without commas,
// against the reference over random amounts and the values that round across a power of
// ten.
//
// QUILLARY_DIFFERENTIAL_COUNT sets the number of random values (a million by default,
// far fewer under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/conversions.h"
#include "reports/printing.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLARY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QUILLARY_SANITIZED 1
#endif
#endif

namespace quillary {
namespace {

namespace reference {

DecimalDigits decimal_digits(double x) {
  DecimalDigits d;
  if (x == 0 || !std::isfinite(x)) return d;
  d.negative = x < 0;
  char buf[64];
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

std::string number_text(const DecimalDigits& d) {
  std::string out = d.negative ? "-" : " ";
  if (d.digits.empty()) return out + "0";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent > 16 || d.exponent < -15) {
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

// thousandths: the digits of 1000 x.
std::string amount_to_text(double x, const DecimalDigits& digits,
                           const DecimalDigits& thousandths) {
  if (x > 0.999 || x < -0.999) return reference::number_text(digits);
  std::string t = reference::number_text(thousandths);
  if (size_t dot = t.find('.'); dot != std::string::npos) t.resize(dot);
  const std::string prefix = (!t.empty() && t[0] == ' ') ? " 0." : "-0.";
  t.erase(0, 1);
  if (size_t blank = t.find(' '); blank != std::string::npos) t.resize(blank);
  while (t.size() < 3) t.insert(t.begin(), '0');
  return prefix + t;
}

struct Picture {
  const char* text;
  int width;
  int decimals;
  bool point;
  bool grouping;
};

void rounded_digits(const DecimalDigits& d, int decimals, std::string* integer,
                    std::string* fraction) {
  std::string int_digits;
  std::string frac_digits;
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent > 0) {
    int_digits = d.digits.substr(0, static_cast<size_t>(std::min(d.exponent, n)));
    if (d.exponent > n) int_digits.append(static_cast<size_t>(d.exponent - n), '0');
    if (d.exponent < n) frac_digits = d.digits.substr(static_cast<size_t>(d.exponent));
  } else {
    frac_digits = std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
  }
  if (frac_digits.size() < static_cast<size_t>(decimals) + 1) {
    frac_digits.append(static_cast<size_t>(decimals) + 1 - frac_digits.size(), '0');
  }
  const bool round_up = frac_digits[static_cast<size_t>(decimals)] >= '5';
  std::string kept = int_digits + frac_digits.substr(0, static_cast<size_t>(decimals));
  if (round_up) {
    size_t k = kept.size();
    for (;;) {
      if (k == 0) {
        kept.insert(kept.begin(), '1');
        break;
      }
      --k;
      if (kept[k] == '9') {
        kept[k] = '0';
      } else {
        ++kept[k];
        break;
      }
    }
  }
  *fraction = kept.substr(kept.size() - static_cast<size_t>(decimals));
  std::string ints = kept.substr(0, kept.size() - static_cast<size_t>(decimals));
  const size_t first = ints.find_first_not_of('0');
  *integer = first == std::string::npos ? "0" : ints.substr(first);
}

std::string format_number(const Picture& f, double x, const DecimalDigits& d) {
  std::string integer;
  std::string fraction;
  rounded_digits(d, f.decimals, &integer, &fraction);
  if (f.grouping) {
    for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3) {
      integer.insert(static_cast<size_t>(at), ",");
    }
  }
  std::string text = (x < 0 ? "-" : "") + integer;
  if (f.point) text += "." + fraction;
  if (static_cast<int>(text.size()) > f.width) {
    std::string plain = reference::number_text(d);
    if (!plain.empty() && plain[0] == ' ') plain.erase(0, 1);
    return "%" + plain + " ";
  }
  return std::string(static_cast<size_t>(f.width) - text.size(), ' ') + text;
}

}  // namespace reference

// The numeric pictures of the reports, and a few more shapes of the grammar.
const reference::Picture kPictures[] = {
    {"###,###.##", 10, 2, true, true}, {"#,###,###.##", 12, 2, true, true},
    {"######.##", 9, 2, true, false},  {"#####", 5, 0, false, false},
    {"######", 6, 0, false, false},    {"#", 1, 0, false, false},
    {".###", 4, 3, true, false},       {"#,###.#", 7, 1, true, true},
};

std::string hex(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

// What differs in the texts built from x, with the print pictures from `first` to
// `last`; "" when nothing does.
std::string difference(double x, const reference::Picture* first, const reference::Picture* last) {
  std::ostringstream out;
  const DecimalDigits want = reference::decimal_digits(x);
  const DecimalDigits got = decimal_digits(x);
  if (got.negative != want.negative || got.digits != want.digits || got.exponent != want.exponent) {
    out << "decimal_digits(" << hex(x) << "): " << (got.negative ? "-" : "+") << got.digits << " e"
        << got.exponent << ", was " << (want.negative ? "-" : "+") << want.digits << " e"
        << want.exponent;
    return out.str();
  }
  const std::string want_text = reference::number_text(want);
  if (const std::string text = number_text(x); text != want_text) {
    out << "number_text(" << hex(x) << ") \"" << text << "\", was \"" << want_text << "\"";
    return out.str();
  }
  const bool small = !(x > 0.999 || x < -0.999);
  const std::string want_amount = reference::amount_to_text(
      x, want, small ? reference::decimal_digits(1000 * x) : DecimalDigits{});
  if (const std::string amount = amount_to_text(x); amount != want_amount) {
    out << "amount_to_text(" << hex(x) << ") \"" << amount << "\", was \"" << want_amount << "\"";
    return out.str();
  }
  for (const reference::Picture* picture = first; picture != last; ++picture) {
    const std::string want_field = reference::format_number(*picture, x, want);
    if (const std::string field = format_using(picture->text, {x}); field != want_field) {
      out << "format_using(\"" << picture->text << "\", " << hex(x) << ") \"" << field
          << "\", was \"" << want_field << "\"";
      return out.str();
    }
  }
  return "";
}

// Runs difference_of(i) for every i below count, on up to four threads, and reports
// the first few differences (non-empty texts) each thread finds.
void expect_no_differences(size_t count, const std::function<std::string(size_t)>& difference_of) {
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::vector<std::string>> found(threads);
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (size_t i = t; i < count && found[t].size() < 10; i += threads) {
        if (std::string d = difference_of(i); !d.empty()) found[t].push_back(std::move(d));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const auto& differences : found) {
    for (const std::string& d : differences) ADD_FAILURE() << d;
  }
}

// Checks every value through every print picture, or with `rotate` through one, taking
// the pictures in turn.
void expect_same_texts(const std::vector<double>& values, bool rotate = false) {
  const size_t pictures = std::size(kPictures);
  expect_no_differences(values.size(), [&](size_t i) {
    const reference::Picture* first = rotate ? kPictures + i % pictures : kPictures;
    const reference::Picture* last = rotate ? first + 1 : kPictures + pictures;
    return difference(values[i], first, last);
  });
}

void add_neighbours(std::vector<double>& values, double x, int steps) {
  double below = x;
  double above = x;
  values.push_back(x);
  for (int i = 0; i < steps; ++i) {
    below = std::nextafter(below, -INFINITY);
    above = std::nextafter(above, INFINITY);
    values.push_back(below);
    values.push_back(above);
  }
}

TEST(NumberTextsDifferential, EdgeValues) {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                INFINITY,
                                -INFINITY,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                std::numeric_limits<double>::denorm_min(),
                                DBL_EPSILON,
                                0.9995,
                                2.675,
                                1.005,
                                0.999,
                                -0.999,
                                0.0005,
                                -0.0005};
  // Every power of two (the interval of texts that read back is narrower below them)
  // and every power of ten, with their nearest neighbours.
  for (int e = -1074; e <= 1023; ++e) add_neighbours(values, std::ldexp(1.0, e), 2);
  for (int e = -323; e <= 308; ++e) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", e);
    add_neighbours(values, std::strtod(text, nullptr), 2);
  }
  // Halves at each decimal place an amount or a rate uses, and the largest amounts the
  // print pictures hold, just below and just above the rounding that overflows them.
  for (int k = 0; k < 2000; ++k) {
    add_neighbours(values, k + 0.5, 1);
    add_neighbours(values, k / 100.0 + 0.005, 1);
    add_neighbours(values, k / 1000.0 + 0.0005, 1);
  }
  for (const double edge :
       {9.0, 9.5, 99999.0, 99999.99, 99999.995, 999999.99, 999999.994, 999999.995, 999999.999, 1e6,
        9999999.99, 9999999.995, 1e7, 99999.5, 999999.5, 9999.95, 9999.949999999999}) {
    add_neighbours(values, edge, 2);
    add_neighbours(values, -edge, 2);
  }
  expect_same_texts(values);
}

int random_count() {
  if (const char* count = std::getenv("QUILLARY_DIFFERENTIAL_COUNT")) {
    return std::atoi(count);
  }
#ifdef QUILLARY_SANITIZED
  return 20000;
#else
  return 1000000;
#endif
}

// Draws from one seeded generator, for the random tests.
struct RandomDraws {
  explicit RandomDraws(uint64_t seed) : rng(seed) {}
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
  }
  int64_t whole(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng);
  }
  double sign(double x) { return rng() & 1 ? -x : x; }
  std::mt19937_64 rng;
};

TEST(NumberTextsDifferential, RandomValues) {
  RandomDraws draw(20240229);
  const int count = random_count();
  std::vector<double> values;
  values.reserve(static_cast<size_t>(count));
  for (int i = 0; static_cast<int>(values.size()) < count; ++i) {
    switch (i % 10) {
      case 0: {  // any bit pattern, NaNs and infinities included
        const uint64_t bits = draw.rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        values.push_back(x);
        break;
      }
      case 1:  // amounts in cents up to a billion
        values.push_back(draw.sign(static_cast<double>(draw.whole(0, 100000000000)) / 100));
        break;
      case 2:  // small amounts in cents and in thousandths
        values.push_back(draw.sign(static_cast<double>(draw.whole(0, 1000000)) / 100));
        values.push_back(draw.sign(static_cast<double>(draw.whole(0, 1000000)) / 1000));
        break;
      case 3:  // a half cent, a half thousandth, and their neighbours
        add_neighbours(values, static_cast<double>(draw.whole(0, 10000000)) / 100 + 0.005, 1);
        add_neighbours(values, static_cast<double>(draw.whole(0, 10000000)) / 1000 + 0.0005, 1);
        break;
      case 4:  // a rate times hours, the kind of product the payroll computes
        values.push_back(static_cast<double>(draw.whole(0, 100000)) / 100 *
                         (static_cast<double>(draw.whole(0, 10000)) / 100));
        break;
      case 5:  // near a power of ten
        values.push_back(std::pow(10.0, static_cast<double>(draw.whole(-20, 20))) *
                         (1 + draw.sign(draw.uniform(0, 1e-14))));
        break;
      case 6:  // a power of two, a few steps away
        add_neighbours(values, std::ldexp(1.0, static_cast<int>(draw.whole(-1074, 1023))),
                       static_cast<int>(draw.whole(0, 3)));
        break;
      case 7:  // magnitudes spread evenly over the whole range, tiny and huge
        values.push_back(
            draw.sign(std::ldexp(draw.uniform(0.5, 1), static_cast<int>(draw.whole(-1074, 1024)))));
        break;
      case 8:  // plain fractions
        values.push_back(draw.uniform(-1, 1));
        break;
      default:  // a short decimal, as typed
        values.push_back(static_cast<double>(draw.whole(0, 999999)) *
                         std::pow(10.0, static_cast<double>(draw.whole(-12, 12))));
        break;
    }
  }
  expect_same_texts(values, /*rotate=*/true);
}

// A numeric field of the template grammar by itself, with its picture for the reference.
struct FieldShape {
  std::string text;
  reference::Picture picture;
  std::unique_ptr<PrintTemplate> parsed;
};

FieldShape field_shape(std::string text) {
  const size_t point = text.find('.');
  reference::Picture picture{
      nullptr, static_cast<int>(text.size()),
      point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1),
      point != std::string::npos, text.find(',') != std::string::npos};
  auto parsed = std::make_unique<PrintTemplate>(text);
  return FieldShape{std::move(text), picture, std::move(parsed)};
}

// n integer places (with a comma before each further group of three when grouped) and
// `decimals` places after the point.
std::string numeric_field(int n, int decimals, bool grouped) {
  std::string text;
  for (int k = n; k > 0; --k) {
    text += '#';
    if (grouped && k > 1 && (k - 1) % 3 == 0) text += ',';
  }
  if (decimals > 0) text += "." + std::string(static_cast<size_t>(decimals), '#');
  return text;
}

std::vector<FieldShape> field_shapes() {
  std::vector<FieldShape> shapes;
  for (int decimals = 0; decimals <= 6; ++decimals) {
    for (int n = 1; n <= 17; ++n) {
      shapes.push_back(field_shape(numeric_field(n, decimals, false)));
      if (n > 3) shapes.push_back(field_shape(numeric_field(n, decimals, true)));
    }
    // Grouped fields of every width up to 17, with one comma after the first place and
    // the other places left to the grouping.
    const int after_integer = decimals > 0 ? decimals + 1 : 0;
    for (int width = 3 + after_integer; width <= 17; ++width) {
      std::string text = "#," + std::string(static_cast<size_t>(width - 2 - after_integer), '#');
      if (decimals > 0) text += "." + std::string(static_cast<size_t>(decimals), '#');
      shapes.push_back(field_shape(std::move(text)));
    }
    // Around the widest field blanked in a move of fixed size (32), and past it.
    for (const int width : {31, 32, 33, 40}) {
      shapes.push_back(field_shape(numeric_field(width - after_integer, decimals, false)));
    }
    shapes.push_back(field_shape(numeric_field(23, decimals, true)));
    shapes.push_back(field_shape(numeric_field(25, decimals, true)));
  }
  // Commas anywhere among the integer places, no integer place, more decimals than six.
  for (const char* text : {"#,#,#.##", "##,##", "#,", "#,#######.#", ".#", ".###", "#.#######",
                           "###.##########", "#,###.########"}) {
    shapes.push_back(field_shape(text));
  }
  return shapes;
}

// What differs in the field texts of x for shapes[first, first + count) (taken around
// the table); "" when nothing does.
std::string field_difference(double x, const std::vector<FieldShape>& shapes, size_t first,
                             size_t count) {
  const DecimalDigits digits = reference::decimal_digits(x);
  for (size_t k = 0; k < count; ++k) {
    const FieldShape& shape = shapes[(first + k) % shapes.size()];
    const std::string want = reference::format_number(shape.picture, x, digits);
    if (const std::string got = format_using(*shape.parsed, {x}); got != want) {
      return "format_using(\"" + shape.text + "\", " + hex(x) + ") \"" + got + "\", was \"" + want +
             "\"";
    }
  }
  return "";
}

// Checks each value with `per_value` shapes in turn (every shape when it is the table's
// size).
void expect_same_fields(const std::vector<double>& values, size_t per_value) {
  const std::vector<FieldShape> shapes = field_shapes();
  per_value = std::min(per_value, shapes.size());
  expect_no_differences(values.size(), [&](size_t i) {
    return field_difference(values[i], shapes, i * per_value, per_value);
  });
}

TEST(NumberTextsDifferential, FieldShapesAtRoundingEdges) {
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1e13, -1e13, 1e19, -1e19, 1e300};
  // The halves of every place from 10^-7 to 10^0 just below every power of ten up to
  // 10^16 (9.995 and the like: the rounding adds an integer digit and may overflow the
  // field), the powers themselves, and their neighbours.
  for (int k = 0; k <= 16; ++k) {
    const double power = std::pow(10.0, k);
    add_neighbours(values, power, 3);
    add_neighbours(values, -power, 3);
    for (int place = 0; place <= 7; ++place) {
      const double half = 0.5 * std::pow(10.0, -place);
      add_neighbours(values, power - half, 3);
      add_neighbours(values, half - power, 3);
      add_neighbours(values, power - 2 * half, 1);
    }
  }
  expect_same_fields(values, field_shapes().size());
}

TEST(NumberTextsDifferential, FieldShapesRandomValues) {
  RandomDraws draw(20250611);
  const int count = random_count();
  std::vector<double> values;
  values.reserve(static_cast<size_t>(count));
  while (static_cast<int>(values.size()) < count) {
    switch (values.size() % 4) {
      case 0: {  // up to 16 digits with up to 8 of them decimals, as amounts and rates are
        const int64_t digits = draw.whole(1, 16);
        const auto top = static_cast<int64_t>(std::pow(10.0, static_cast<double>(digits)));
        values.push_back(draw.sign(static_cast<double>(draw.whole(0, top - 1)) /
                                   std::pow(10.0, static_cast<double>(draw.whole(0, 8)))));
        break;
      }
      case 1:  // cents up to a million
        values.push_back(draw.sign(static_cast<double>(draw.whole(0, 100000000)) / 100));
        break;
      case 2: {  // a half at a place the fields round to, somewhere below 10^13
        const double place = std::pow(10.0, -static_cast<double>(draw.whole(0, 6)));
        values.push_back(draw.sign((static_cast<double>(draw.whole(0, 10000000)) + 0.5) * place *
                                   std::pow(10.0, static_cast<double>(draw.whole(0, 6)))));
        break;
      }
      default:  // magnitudes spread evenly from 2^-30 to 2^50
        values.push_back(
            draw.sign(std::ldexp(draw.uniform(0.5, 1), static_cast<int>(draw.whole(-30, 50)))));
        break;
    }
  }
  expect_same_fields(values, 8);
}

}  // namespace
}  // namespace quillary
