// Printing conventions: bytes to the printer with the 80-column width rule, print
// templates, page completion, the report date and the two printer traps.
//
// Template grammar: a run of "#" (with "," anywhere among the integer positions and at
// most one "." followed by "#") is a numeric field; a backslash, n blanks and a
// backslash is a string field n + 2 wide; everything else is literal text.
#include "reports/printing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "platform/conversions.h"
#include "platform/fast_path_checks.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

// Where the fast paths are checked (kCheckFastPaths), every number and line made the fast
// way (and every template taken from the cache) is made the plain way too; a difference
// stops the program here.
[[noreturn]] void fast_path_differs(const char* what, std::string_view fast,
                                    std::string_view plain) {
  std::fprintf(stderr, "quillary: checked fast path: %s gives \"%.*s\", the plain way \"%.*s\"\n",
               what, static_cast<int>(fast.size()), fast.data(), static_cast<int>(plain.size()),
               plain.data());
  std::abort();
}

struct Field {
  bool numeric = false;
  int width = 0;
  int decimals = 0;    // digits right of the point (numeric fields)
  bool point = false;  // the field has a "." (numeric fields)
  bool grouping = false;
  // Numeric fields: the integer parts below integer_limit[0] fit for a value that is
  // not negative, below integer_limit[1] for a negative one (with its sign).
  uint64_t integer_limit[2] = {0, 0};
};

// 10^n for the most integer digits n the numeric field has room for (with the sign when
// the value is negative); 0 when not even one digit fits.
uint64_t integer_limit(const Field& f, bool negative) {
  const int room = f.width - (f.point ? 1 + f.decimals : 0) - (negative ? 1 : 0);
  uint64_t limit = 0;
  for (int n = 1; n <= 19 && n + (f.grouping ? (n - 1) / 3 : 0) <= room; ++n) {
    limit = limit == 0 ? 10 : 10 * limit;
  }
  return limit;
}

void set_integer_limits(Field& f) {
  f.integer_limit[0] = integer_limit(f, false);
  f.integer_limit[1] = integer_limit(f, true);
}

bool starts_numeric(std::string_view t, size_t i) {
  return t[i] == '#' || (t[i] == '.' && i + 1 < t.size() && t[i + 1] == '#');
}

bool starts_string(std::string_view t, size_t i) {
  if (t[i] != '\\') return false;
  size_t j = i + 1;
  while (j < t.size() && t[j] == ' ') ++j;
  return j < t.size() && t[j] == '\\';
}

bool field_at(std::string_view t, size_t i) {
  return starts_numeric(t, i) || starts_string(t, i);
}

// Parses the field that begins at t[i]; i moves behind it.
Field parse_field(std::string_view t, size_t& i) {
  Field f;
  const size_t start = i;
  if (t[i] == '\\') {
    ++i;
    while (t[i] == ' ') ++i;
    ++i;
    f.width = static_cast<int>(i - start);
    return f;
  }
  f.numeric = true;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '#') {
      if (f.point) ++f.decimals;
    } else if (c == ',' && !f.point) {
      f.grouping = true;
    } else if (c == '.' && !f.point && i + 1 < t.size() && t[i + 1] == '#') {
      f.point = true;
    } else {
      break;
    }
  }
  f.width = static_cast<int>(i - start);
  set_integer_limits(f);
  return f;
}

// The longest piece of a line (a literal text, a field) written in moves of fixed size.
constexpr size_t kShortPiece = 32;

// A literal text of a template, kept with kShortPiece blanks after it, so that a short
// one is copied in a move of fixed size.
class Literal {
 public:
  Literal() : Literal(std::string_view()) {}
  explicit Literal(std::string_view text) : padded_(text), size_(text.size()) {
    padded_.append(kShortPiece, ' ');
  }
  size_t size() const { return size_; }
  std::string_view text() const { return {padded_.data(), size_}; }
  // The text and at least kShortPiece bytes after it.
  const char* padded() const { return padded_.data(); }

 private:
  std::string padded_;
  size_t size_;
};

// The text of a line being built, written through a LineWriter. It keeps its room from
// one line to the next.
class TextBuffer {
 public:
  TextBuffer() { reserve(256); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void clear() { size_ = 0; }
  char* data() { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_.get(), size_}; }
  void set_size(size_t size) { size_ = size; }
  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Copies n bytes (at most kShortPiece, 32) in moves of fixed size that may overlap.
inline void copy_short(char* to, const char* from, size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Writes text at the end of a TextBuffer, which gets the new size when the writer goes.
// The writer keeps kSlack bytes of room after the end, so that a short piece can be
// written in a move of fixed size and the end then set to what was meant. It is meant
// to live in one function with everything that writes through it inlined: then its
// pointers stay in registers, where the bytes written cannot touch them.
class LineWriter {
 public:
  static constexpr size_t kSlack = 64;
  static_assert(kSlack >= kShortPiece, "a short piece is written within the slack");

  explicit LineWriter(TextBuffer& text) : text_(text) { take(text); }
  ~LineWriter() { text_.set_size(size()); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  size_t size() const { return static_cast<size_t>(at_ - begin_); }
  // Where the next n bytes go, with kSlack bytes of room after them; the end does not
  // move (advance moves it after the bytes are written).
  char* room(size_t n) {
    if (n + kSlack > static_cast<size_t>(end_ - at_)) take(grown(text_, size(), n + kSlack));
    return at_;
  }
  void advance(size_t n) { at_ += n; }
  // Makes room for n more bytes and returns where they go; the end moves by n.
  char* extend(size_t n) {
    char* const at = room(n);
    at_ += n;
    return at;
  }
  void append(std::string_view s) {
    if (s.size() <= kShortPiece) {
      copy_short(room(s.size()), s.data(), s.size());
      at_ += s.size();
    } else {
      std::memcpy(extend(s.size()), s.data(), s.size());
    }
  }
  void append(const Literal& s) {
    if (s.size() > kShortPiece) {
      append(s.text());
      return;
    }
    std::memcpy(room(kShortPiece), s.padded(), kShortPiece);
    at_ += s.size();
  }
  void append(size_t n, char c) {
    if (n > 0) std::memset(extend(n), c, n);
  }
  void push_back(char c) { *extend(1) = c; }

 private:
  // The buffer with room for `more` bytes after its first `size`, which become its text.
  [[gnu::noinline]] static TextBuffer& grown(TextBuffer& text, size_t size, size_t more) {
    text.set_size(size);
    text.reserve(std::max(2 * text.capacity(), size + more));
    return text;
  }
  void take(TextBuffer& text) {
    begin_ = text.data();
    at_ = begin_ + text.size();
    end_ = begin_ + text.capacity();
  }

  TextBuffer& text_;
  char* begin_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// A template parsed once: each field with the literal text before it, and the literal
// text after the last field (the whole template when it has no field).
struct FieldItem {
  Literal literal;
  Field field;
};

}  // namespace

struct ParsedTemplate {
  std::vector<FieldItem> fields;
  Literal tail;
  // The line of one value per field with every field blank: each field's literal, its
  // width of blanks (from field_starts[j] on), and the tail.
  std::string skeleton;
  std::vector<size_t> field_starts;
};

namespace {

ParsedTemplate parse_template(std::string_view t) {
  ParsedTemplate parsed;
  std::string pending;
  size_t i = 0;
  while (i < t.size()) {
    if (field_at(t, i)) {
      const Field f = parse_field(t, i);
      parsed.fields.push_back(FieldItem{Literal(pending), f});
      pending.clear();
    } else {
      pending += t[i++];
    }
  }
  parsed.tail = Literal(pending);
  for (const FieldItem& item : parsed.fields) {
    parsed.skeleton += item.literal.text();
    parsed.field_starts.push_back(parsed.skeleton.size());
    parsed.skeleton.append(static_cast<size_t>(item.field.width), ' ');
  }
  parsed.skeleton += parsed.tail.text();
  return parsed;
}

// The template taken from the cache against the template parsed again.
void check_cached_template(const ParsedTemplate& cached, std::string_view tmpl) {
  const ParsedTemplate plain = parse_template(tmpl);
  bool same = cached.tail.text() == plain.tail.text() && cached.skeleton == plain.skeleton &&
              cached.field_starts == plain.field_starts &&
              cached.fields.size() == plain.fields.size();
  for (size_t i = 0; same && i < plain.fields.size(); ++i) {
    const FieldItem& a = cached.fields[i];
    const FieldItem& b = plain.fields[i];
    same = a.literal.text() == b.literal.text() && a.field.numeric == b.field.numeric &&
           a.field.width == b.field.width && a.field.decimals == b.field.decimals &&
           a.field.point == b.field.point && a.field.grouping == b.field.grouping &&
           a.field.integer_limit[0] == b.field.integer_limit[0] &&
           a.field.integer_limit[1] == b.field.integer_limit[1];
  }
  if (!same) fast_path_differs("the cached template", cached.skeleton, plain.skeleton);
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The templates are the runs' constants: each is parsed on its first use in a thread
// and looked up by its text after that. The last template looked up at the same place
// is tried first, as a run prints the same few lines over and over; its text is
// compared too, since a text that is not a constant may be another one there next time.
const ParsedTemplate& parsed_template(std::string_view tmpl) {
  constexpr size_t kMostTemplates = 256;
  thread_local std::unordered_map<std::string, ParsedTemplate, TextHash, std::equal_to<>> cache;
  struct Recent {
    const char* where = nullptr;
    const std::string* text = nullptr;
    const ParsedTemplate* parsed = nullptr;
  };
  constexpr size_t kRecent = 16;
  thread_local std::array<Recent, kRecent> recent{};
  Recent& r = recent[(reinterpret_cast<uintptr_t>(tmpl.data()) >> 3) % kRecent];
  if (r.text != nullptr && r.where == tmpl.data() && *r.text == tmpl) {
    if constexpr (kCheckFastPaths) check_cached_template(*r.parsed, tmpl);
    return *r.parsed;
  }
  auto it = cache.find(tmpl);
  if (it == cache.end()) {
    if (cache.size() >= kMostTemplates) {
      cache.clear();
      recent.fill(Recent{});
    }
    it = cache.emplace(std::string(tmpl), parse_template(tmpl)).first;
  } else if constexpr (kCheckFastPaths) {
    check_cached_template(it->second, tmpl);
  }
  r = Recent{tmpl.data(), &it->first, &it->second};
  return it->second;
}

// Appends the value's 16-digit text as the overflow form shows it: sign and plain digits.
void append_plain_number(std::string& out, const DecimalDigits& d) {
  const std::string text = number_text(d);
  const size_t from = !text.empty() && text[0] == ' ' ? 1 : 0;
  out.append(text, from, std::string::npos);
}

// "000" to "999", for writing three digits at a time.
struct DigitTriples {
  std::array<char, 3000> digits{};
};
constexpr DigitTriples kTriples = [] {
  DigitTriples t;
  for (int i = 0; i < 1000; ++i) {
    const auto at = static_cast<size_t>(3 * i);
    t.digits[at] = static_cast<char>('0' + i / 100);
    t.digits[at + 1] = static_cast<char>('0' + i / 10 % 10);
    t.digits[at + 2] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes the three digits of v (below 1000) before t.
inline char* put_three_digits(char* t, uint64_t v) {
  t -= 3;
  std::memcpy(t, &kTriples.digits[static_cast<size_t>(3 * v)], 3);
  return t;
}

std::string number_from_digits(const Field& f, double x);

// Writes the number as a numeric field shows it when that follows from its binary value
// directly; false, with nothing written, when it needs the decimal digits.
//
// The field shows the value's decimal digits (decimal_digits: at most 17 significant
// digits, within 5e-16 of the value relative to it) rounded half away from zero at the
// field's last place. Scaled by 10^decimals, that is the scaled decimal value rounded to
// a whole number. The scaled binary value y lies within 7e-16 * y of the scaled decimal
// value (the digits' error and the one rounding of the product), so both round to the
// same whole number unless y lies within that distance of a half: such values, and those
// too large for the fraction to be kept, go the long way, as does the overflow form.
//
// The number goes into the field's width bytes at `at`, written from their end; with
// kFillBlanks the bytes before it are made blanks first (in a move of kShortPiece bytes
// for a short field: `at` then needs that much room), else they are blanks already.
template <bool kFillBlanks>
inline bool put_number_directly(char* const at, const Field& field, double x) {
  // The field's shape in locals: the bytes written below could be the field's own as far
  // as the compiler knows, which would have it read the field again after each one.
  const int decimals = field.decimals;
  const bool point = field.point;
  const bool grouping = field.grouping;
  static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  if (decimals < 0 || decimals > 6) return false;
  const double y = std::fabs(x) * kScale[decimals];
  if (!(y < 1e13)) return false;  // NaN and infinities too
  const auto whole = static_cast<int64_t>(y);
  const double fraction = y - static_cast<double>(whole);  // exact: whole is y cut
  if (std::fabs(fraction - 0.5) <= y * 1e-14) return false;
  auto scaled = static_cast<uint64_t>(whole + (fraction > 0.5 ? 1 : 0));
  static constexpr uint64_t kPower[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const uint64_t places = kPower[decimals];
  uint64_t integer = decimals == 2 ? scaled / 100 : scaled / places;
  const uint64_t fraction_digits = scaled - integer * places;
  if (integer >= field.integer_limit[x < 0 ? 1 : 0]) return false;
  // The field is written in place from its end: the decimals, the point, the integer
  // digits with a comma before each further group of three, the sign; blanks before.
  const auto width = static_cast<size_t>(field.width);
  if constexpr (kFillBlanks) {
    // Blanks in a move of fixed size for a short field.
    if (width <= kShortPiece) {
      std::memset(at, ' ', kShortPiece);
    } else {
      std::memset(at, ' ', width);
    }
  }
  char* t = at + width;
  if (decimals == 2) {
    t -= 2;
    std::memcpy(t, &kTriples.digits[static_cast<size_t>(3 * fraction_digits + 1)], 2);
  } else {
    uint64_t rest = fraction_digits;
    for (int k = 0; k < decimals; ++k) {
      *--t = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
  }
  if (point) *--t = '.';
  for (; integer >= 1000; integer /= 1000) {
    t = put_three_digits(t, integer % 1000);
    if (grouping) *--t = ',';
  }
  const char* const first = &kTriples.digits[static_cast<size_t>(3 * integer)];
  if (integer >= 100) {
    t -= 3;
    std::memcpy(t, first, 3);
  } else if (integer >= 10) {
    t -= 2;
    std::memcpy(t, first + 1, 2);
  } else {
    *--t = first[2];
  }
  if (x < 0) *--t = '-';
  if constexpr (kCheckFastPaths) {
    const std::string plain = number_from_digits(field, x);
    if (std::string_view(at, width) != plain) {
      fast_path_differs("a number written from its binary value", {at, width}, plain);
    }
  }
  return true;
}

// Appends the number as put_number_directly writes it; false, with nothing appended,
// when it needs the decimal digits.
inline bool format_number_directly(LineWriter& out, const Field& f, double x) {
  const auto width = static_cast<size_t>(f.width);
  if (!put_number_directly<true>(out.room(std::max(width, kShortPiece)), f, x)) return false;
  out.advance(width);
  return true;
}

// The text of the number as a numeric field shows it, from its decimal digits. The
// digits of the value (without its sign) are laid out from the first integer place to
// `decimals` places after the point behind a leading "0" that takes a carry, and
// rounded half away from zero on the decimal digit after the last place kept.
std::string number_from_digits(const Field& f, double x) {
  std::string out;
  const DecimalDigits d = decimal_digits(x);
  const int n = static_cast<int>(d.digits.size());
  const int int_places = std::max(d.exponent, 0);
  const int kept = int_places + f.decimals;
  // Digit q of the layout (0 = the first integer place).
  const auto digit_at = [&](int q) {
    const int k = q + std::min(d.exponent, 0);
    return k >= 0 && k < n ? d.digits[static_cast<size_t>(k)] : '0';
  };
  constexpr int kStackDigits = 128;
  char stack_digits[kStackDigits];
  std::string heap_digits;
  char* digits = stack_digits;
  if (kept + 1 > kStackDigits) {
    heap_digits.resize(static_cast<size_t>(kept) + 1);
    digits = heap_digits.data();
  }
  digits[0] = '0';
  for (int q = 0; q < kept; ++q) digits[q + 1] = digit_at(q);
  if (digit_at(kept) >= '5') {
    for (int k = kept; k >= 0; --k) {
      if (digits[k] != '9') {
        ++digits[k];
        break;
      }
      digits[k] = '0';
    }
  }
  const int int_end = kept + 1 - f.decimals;  // digits[0, int_end) is the integer part
  int int_begin = 0;
  while (int_begin < int_end && digits[int_begin] == '0') ++int_begin;
  const char* integer = digits + int_begin;
  int int_length = int_end - int_begin;
  if (int_length == 0) {
    integer = "0";
    int_length = 1;
  }
  const int commas = f.grouping ? (int_length - 1) / 3 : 0;
  const int length = (x < 0 ? 1 : 0) + int_length + commas + (f.point ? 1 + f.decimals : 0);
  if (length > f.width) {
    out += '%';
    append_plain_number(out, d);
    out += ' ';
    return out;
  }
  out.append(static_cast<size_t>(f.width - length), ' ');
  if (x < 0) out += '-';
  for (int k = 0; k < int_length; ++k) {
    if (commas > 0 && k > 0 && (int_length - k) % 3 == 0) out += ',';
    out += integer[k];
  }
  if (f.point) {
    out += '.';
    out.append(digits + int_end, static_cast<size_t>(f.decimals));
  }
  return out;
}

// Appends the number as a numeric field shows it.
inline void format_number(LineWriter& out, const Field& f, double x) {
  if (!format_number_directly(out, f, x)) out.append(number_from_digits(f, x));
}

}  // namespace

std::string decimal_text(double x, int decimals) {
  Field f;
  f.numeric = true;
  f.decimals = std::max(decimals, 0);
  f.point = f.decimals > 0;
  // Room for every integer digit, a carry into a new first digit, the sign and the
  // point: the field never overflows and has no blanks to cut.
  f.width = std::max(decimal_digits(x).exponent, 0) + 1 + 1 + (f.point ? 1 + f.decimals : 0);
  set_integer_limits(f);
  TextBuffer text;
  {
    LineWriter out(text);
    format_number(out, f, x);
  }
  std::string shown(text.view());
  shown.erase(0, shown.find_first_not_of(' '));
  return shown;
}

namespace {

inline void format_string(LineWriter& out, const Field& f, std::string_view value) {
  const size_t width = static_cast<size_t>(f.width);
  const size_t shown = std::min(value.size(), width);
  if (width <= kShortPiece) {
    char* const at = out.room(kShortPiece);
    std::memset(at, ' ', kShortPiece);
    copy_short(at, value.data(), shown);
    if constexpr (kCheckFastPaths) {
      const std::string plain =
          std::string(value.substr(0, shown)) + std::string(width - shown, ' ');
      if (std::string_view(at, width) != plain) {
        fast_path_differs("a text written in moves of fixed size", {at, width}, plain);
      }
    }
    out.advance(width);
  } else {
    out.append(value.substr(0, shown));
    out.append(width - shown, ' ');
  }
}

inline void format_field(LineWriter& out, const Field& f, const PrintValue& value) {
  const double* const number = std::get_if<double>(&value);
  if (f.numeric) {
    format_number(out, f, number != nullptr ? *number : text_to_number(std::get<1>(value)));
  } else if (number == nullptr) {
    format_string(out, f, std::get<1>(value));
  } else {
    format_string(out, f, number_text(*number));
  }
}

// The output of a template as items for the width rule, appended to `out` with
// `item_end` called with the text's length at the end of each: each value's field with
// the literal text before it; the literal text that follows the last value's field, up
// to the next field or the template's end, goes with the last item. A template with
// more values than fields is used again from its start (the text after its last field
// then comes before its first field's literal). Without values, the literal text before
// the first field is the one item; a template without fields goes out once as its one
// item, whatever the values.
template <typename ItemEnd>
void format_items(const ParsedTemplate& t, std::initializer_list<PrintValue> values,
                  LineWriter& out, ItemEnd item_end) {
  if (t.fields.empty() || values.size() == 0) {
    out.append(t.fields.empty() ? t.tail : t.fields.front().literal);
    item_end(out.size());
    return;
  }
  // Local copies: the bytes written could alias anything reached through memory.
  const FieldItem* const fields = t.fields.data();
  const size_t count = t.fields.size();
  const PrintValue* const last = values.end() - 1;
  size_t j = 0;  // the field of the value: its index modulo count
  for (const PrintValue* value = values.begin(); value <= last; ++value) {
    if (j == 0 && value != values.begin()) out.append(t.tail);
    out.append(fields[j].literal);
    format_field(out, fields[j].field, *value);
    ++j;
    if (value == last) out.append(j < count ? fields[j].literal : t.tail);
    if (j == count) j = 0;
    item_end(out.size());
  }
}

// The text of one value per field, as format_items makes it, written over the
// template's skeleton at line (the skeleton's length of bytes): each number that goes
// straight from its binary value into its field and each text into its field's blanks.
// False, with the bytes at line meaning nothing, for any other line (another count of
// values, a value of the other kind than its field, a number that needs its decimal
// digits or does not fit): format_items makes those.
inline bool put_over_skeleton(const ParsedTemplate& t, std::initializer_list<PrintValue> values,
                              char* const line) {
  const size_t count = t.fields.size();
  if (count == 0 || values.size() != count) return false;
  std::memcpy(line, t.skeleton.data(), t.skeleton.size());
  // In locals for the same reason as the field's shape in put_number_directly.
  const FieldItem* const fields = t.fields.data();
  const size_t* const starts = t.field_starts.data();
  const PrintValue* value = values.begin();
  for (size_t j = 0; j < count; ++j, ++value) {
    const Field& f = fields[j].field;
    char* const at = line + starts[j];
    if (f.numeric) {
      const double* const number = std::get_if<double>(value);
      if (number == nullptr || !put_number_directly<false>(at, f, *number)) return false;
    } else {
      const std::string_view* const text = std::get_if<std::string_view>(value);
      if (text == nullptr) return false;
      if (!text->empty()) {
        std::memcpy(at, text->data(), std::min(text->size(), static_cast<size_t>(f.width)));
      }
    }
  }
  return true;
}

// put_over_skeleton at the end of out; nothing appended when it is false.
bool format_over_skeleton(const ParsedTemplate& t, std::initializer_list<PrintValue> values,
                          LineWriter& out) {
  const size_t length = t.skeleton.size();
  if (!put_over_skeleton(t, values, out.room(length))) return false;
  out.advance(length);
  return true;
}

// A line written over the template's skeleton against the same line made item by item.
void check_line(const ParsedTemplate& t, std::initializer_list<PrintValue> values,
                std::string_view fast) {
  TextBuffer plain;
  {
    LineWriter out(plain);
    format_items(t, values, out, [](size_t) {});
  }
  if (plain.view() != fast) fast_path_differs("a line written over its blanks", fast, plain.view());
}

// The text of the template's items in a buffer of the thread, kept from call to call.
TextBuffer& formatted(const ParsedTemplate& t, std::initializer_list<PrintValue> values) {
  thread_local TextBuffer text;
  text.clear();
  bool over_skeleton;
  {
    LineWriter out(text);
    over_skeleton = format_over_skeleton(t, values, out);
    if (!over_skeleton) format_items(t, values, out, [](size_t) {});
  }
  if constexpr (kCheckFastPaths) {
    if (over_skeleton) check_line(t, values, text.view());
  }
  return text;
}

// Sends bytes that all fit on the current line; printer_column counts the ones taken,
// also when one fails.
void send_bytes(ReportPrinter& p, const char* bytes, size_t count) {
  size_t accepted = 0;
  const int status = p.printer.put(reinterpret_cast<const uint8_t*>(bytes), count, &accepted);
  p.printer_column += static_cast<int>(accepted);
  if (status != 0) throw PrinterFault{status};
}

// Sends text that ends before the last column followed by its line end (its last two
// bytes); printer_column becomes 0, or counts the text's bytes taken when one fails.
void send_with_line_end(ReportPrinter& p, std::string_view bytes) {
  size_t accepted = 0;
  const int status =
      p.printer.put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &accepted);
  if (status != 0) {
    p.printer_column += static_cast<int>(std::min(accepted, bytes.size() - 2));
    throw PrinterFault{status};
  }
  p.printer_column = 0;
}

// Sends n line ends in pieces of up to a page's; printer_column becomes 0 once one of
// them went out.
void send_line_ends(ReportPrinter& p, int n) {
  static constexpr auto kLineEnds = [] {
    std::array<uint8_t, 2 * kPageLength> ends{};
    for (size_t i = 0; i < ends.size(); i += 2) {
      ends[i] = '\r';
      ends[i + 1] = '\n';
    }
    return ends;
  }();
  // Up to a page of them straight into the printer's buffer when it has room for them,
  // written pair by pair: most calls send one, for which a call of memcpy costs more.
  if (n > 0 && n <= kPageLength) {
    if (uint8_t* const at = p.printer.room(2 * static_cast<size_t>(n))) {
      for (int i = 0; i < 2 * n; i += 2) {
        at[i] = '\r';
        at[i + 1] = '\n';
      }
      p.printer.take(2 * static_cast<size_t>(n));
      p.printer_column = 0;
      return;
    }
  }
  while (n > 0) {
    const int lines = std::min(n, kPageLength);
    size_t accepted = 0;
    const int status = p.printer.put(kLineEnds.data(), 2 * static_cast<size_t>(lines), &accepted);
    if (accepted >= 2) p.printer_column = 0;
    if (status != 0) throw PrinterFault{status};
    n -= lines;
  }
}

void send_line_end(ReportPrinter& p) {
  send_line_ends(p, 1);
}

// Room in the printer's buffer for a line of length bytes and its line end, when the
// line ends before the last column and put() would take both there at once; nullptr
// otherwise.
char* room_for_line(ReportPrinter& p, size_t length) {
  if (length >= static_cast<size_t>(kPrinterWidth) ||
      p.printer_column + static_cast<int>(length) >= kPrinterWidth) {
    return nullptr;
  }
  return reinterpret_cast<char*>(p.printer.room(length + 2));
}

// Ends the line of length bytes written at room_for_line's `at` and hands it over.
void take_line(ReportPrinter& p, char* at, size_t length) {
  at[length] = '\r';
  at[length + 1] = '\n';
  p.printer.take(length + 2);
  p.printer_column = 0;
}

// Sends a template's items one by one, each subject to the width rule: for items that
// do not all fit on the line.
void print_items_apart(ReportPrinter& p, const ParsedTemplate& t,
                       std::initializer_list<PrintValue> values) {
  thread_local TextBuffer text;
  thread_local std::vector<size_t> item_ends;
  text.clear();
  item_ends.clear();
  {
    LineWriter out(text);
    format_items(t, values, out, [](size_t end) { item_ends.push_back(end); });
  }
  size_t begin = 0;
  for (const size_t end : item_ends) {
    print_text(p, text.view().substr(begin, end - begin));
    begin = end;
  }
}

// Shows the trap's message at (row, column) and the key prompt below it, waits for a
// key and abandons the run.
[[noreturn]] void show_printer_error(Console& con, PayrollStore& store, int row, int column) {
  con.colour(kRed, kBlack);
  print_at(con, row, column, "PRINTER ERROR DETECTED!");
  print_at(con, row + 1, column, "Press any key to continue.");
  con.wait_key();
  store.close_all();
  throw BackToMenu{};
}

}  // namespace

void print_text(ReportPrinter& p, std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (p.printer_column + length > kPrinterWidth && length <= kPrinterWidth) {
    send_line_end(p);
  }
  // The text goes out a line's remainder at a time, a line end after each full line.
  while (!text.empty()) {
    const size_t room = p.printer_column < kPrinterWidth
                            ? static_cast<size_t>(kPrinterWidth - p.printer_column)
                            : 1;
    const size_t count = std::min(room, text.size());
    send_bytes(p, text.data(), count);
    text.remove_prefix(count);
    if (p.printer_column >= kPrinterWidth) send_line_end(p);
  }
}

void print_line_end(ReportPrinter& p) {
  send_line_end(p);
}

namespace {

void print_parsed(ReportPrinter& p, const ParsedTemplate& t,
                  std::initializer_list<PrintValue> values) {
  const TextBuffer& text = formatted(t, values);
  // Items that all fit on the line go out as one text: the width rule moves none of them.
  if (p.printer_column + static_cast<int>(text.size()) <= kPrinterWidth) {
    print_text(p, text.view());
    return;
  }
  print_items_apart(p, t, values);
}

void print_parsed_line(ReportPrinter& p, const ParsedTemplate& t,
                       std::initializer_list<PrintValue> values) {
  // A line over the skeleton that ends before the last column is written with its line
  // end straight into the printer's buffer when that has room for it (as put() would
  // take it there): the same bytes as below, without building them apart first.
  if (char* const line = room_for_line(p, t.skeleton.size())) {
    if (put_over_skeleton(t, values, line)) {
      if constexpr (kCheckFastPaths) check_line(t, values, {line, t.skeleton.size()});
      take_line(p, line, t.skeleton.size());
      return;
    }
  }
  TextBuffer& text = formatted(t, values);
  const int text_length = static_cast<int>(text.size());
  // A line that ends before the last column goes out with its line end in one piece.
  if (p.printer_column + text_length < kPrinterWidth) {
    LineWriter(text).append("\r\n");
    send_with_line_end(p, text.view());
    return;
  }
  if (p.printer_column + text_length <= kPrinterWidth) {
    print_text(p, text.view());
  } else {
    print_items_apart(p, t, values);
  }
  print_line_end(p);
}

}  // namespace

PrintTemplate::PrintTemplate(std::string_view text)
    : parsed_(std::make_unique<const ParsedTemplate>(parse_template(text))) {}

PrintTemplate::~PrintTemplate() = default;

void print_using(ReportPrinter& p, std::string_view tmpl,
                 std::initializer_list<PrintValue> values) {
  print_parsed(p, parsed_template(tmpl), values);
}

void print_using(ReportPrinter& p, const PrintTemplate& tmpl,
                 std::initializer_list<PrintValue> values) {
  print_parsed(p, tmpl.parsed(), values);
}

void print_report_line_using(ReportPrinter& p, std::string_view tmpl,
                             std::initializer_list<PrintValue> values) {
  print_parsed_line(p, parsed_template(tmpl), values);
}

void print_report_line_using(ReportPrinter& p, const PrintTemplate& tmpl,
                             std::initializer_list<PrintValue> values) {
  print_parsed_line(p, tmpl.parsed(), values);
}

std::string format_using(std::string_view tmpl, std::initializer_list<PrintValue> values) {
  return std::string(formatted(parsed_template(tmpl), values).view());
}

std::string format_using(const PrintTemplate& tmpl, std::initializer_list<PrintValue> values) {
  return std::string(formatted(tmpl.parsed(), values).view());
}

void end_print_run(ReportPrinter& p) {
  if (const int status = p.printer.end_of_run(); status != 0) throw PrinterFault{status};
}

void abandon_print_run(ReportPrinter& p) noexcept {
  p.printer.end_of_run();
}

void finish_page(ReportPrinter& p) {
  send_line_ends(p, kPageLength - p.lines_on_page);
}

std::string report_date(const Clock& clock) {
  return clock.date();
}

void printer_fault_in_transaction_run(Console& con, PayrollStore& store,
                                      const PrinterFault& fault) {
  if (fault.code != error_code::kOutOfPaper) throw fault;
  store.close_transactions();
  show_printer_error(con, store, 13, 24);
}

void printer_fault_in_master_run(Console& con, PayrollStore& store, const PrinterFault& fault) {
  if (fault.code != error_code::kOutOfPaper) throw fault;
  store.close_employees();
  con.beep();
  show_printer_error(con, store, 21, 25);
}

void print_report_line(ReportPrinter& p, std::string_view text) {
  // A line that ends before the last column, with its line end in one piece.
  if (char* const line = room_for_line(p, text.size())) {
    std::memcpy(line, text.data(), text.size());
    take_line(p, line, text.size());
    return;
  }
  print_text(p, text);
  print_line_end(p);
}

void print_empty_lines(ReportPrinter& p, int n) {
  send_line_ends(p, n);
}

}  // namespace quillary
