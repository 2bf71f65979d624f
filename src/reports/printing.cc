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
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "platform/conversions.h"
#include "screens/desk.h"
#include "screens/prompt_fields.h"

namespace quillary {

namespace {

struct Field {
  bool numeric = false;
  int width = 0;
  int decimals = 0;    // digits right of the point (numeric fields)
  bool point = false;  // the field has a "." (numeric fields)
  bool grouping = false;
};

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
  return f;
}

// A template parsed once: each field with the literal text before it, and the literal
// text after the last field (the whole template when it has no field).
struct FieldItem {
  std::string literal;
  Field field;
};

struct ParsedTemplate {
  std::vector<FieldItem> fields;
  std::string tail;
};

ParsedTemplate parse_template(std::string_view t) {
  ParsedTemplate parsed;
  std::string pending;
  size_t i = 0;
  while (i < t.size()) {
    if (field_at(t, i)) {
      const Field f = parse_field(t, i);
      parsed.fields.push_back(FieldItem{std::move(pending), f});
      pending.clear();
    } else {
      pending += t[i++];
    }
  }
  parsed.tail = std::move(pending);
  return parsed;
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
  if (r.text != nullptr && r.where == tmpl.data() && *r.text == tmpl) return *r.parsed;
  auto it = cache.find(tmpl);
  if (it == cache.end()) {
    if (cache.size() >= kMostTemplates) {
      cache.clear();
      recent.fill(Recent{});
    }
    it = cache.emplace(std::string(tmpl), parse_template(tmpl)).first;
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

// Appends the number as a numeric field shows it when that follows from its binary
// value directly; false, with nothing appended, when it needs the decimal digits.
//
// The field shows the value's decimal digits (decimal_digits: at most 17 significant
// digits, within 5e-16 of the value relative to it) rounded half away from zero at the
// field's last place. Scaled by 10^decimals, that is the scaled decimal value rounded to
// a whole number. The scaled binary value y lies within 7e-16 * y of the scaled decimal
// value (the digits' error and the one rounding of the product), so both round to the
// same whole number unless y lies within that distance of a half: such values, and those
// too large for the fraction to be kept, go the long way, as does the overflow form.
bool format_number_directly(std::string& out, const Field& f, double x) {
  constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  if (f.decimals < 0 || f.decimals > 6) return false;
  const double y = std::fabs(x) * kScale[f.decimals];
  if (!(y < 1e13)) return false;  // NaN and infinities too
  const double whole = std::floor(y);
  const double fraction = y - whole;  // exact
  if (std::fabs(fraction - 0.5) <= y * 1e-14) return false;
  uint64_t scaled = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  // The text is built from its end: the decimals, the point, the integer digits with a
  // comma before each further group of three, the sign.
  char text[32];  // below 1e13: at most 13 digits, 4 commas, the sign, the point, 6 decimals
  char* const end = text + sizeof text;
  char* t = end;
  if (f.point) {
    for (int k = 0; k < f.decimals; ++k) {
      *--t = static_cast<char>('0' + scaled % 10);
      scaled /= 10;
    }
    *--t = '.';
  }
  int digits = 0;
  do {
    if (f.grouping && digits > 0 && digits % 3 == 0) *--t = ',';
    *--t = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
    ++digits;
  } while (scaled != 0);
  if (x < 0) *--t = '-';
  const int length = static_cast<int>(end - t);
  if (length > f.width) return false;
  out.append(static_cast<size_t>(f.width - length), ' ');
  out.append(t, static_cast<size_t>(length));
  return true;
}

// Appends the number as a numeric field shows it. The digits of the value (without its
// sign) are laid out from the first integer place to `decimals` places after the point
// behind a leading "0" that takes a carry, and rounded half away from zero on the
// decimal digit after the last place kept.
void format_number(std::string& out, const Field& f, double x) {
  if (format_number_directly(out, f, x)) return;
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
    return;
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
  std::string out;
  format_number(out, f, x);
  out.erase(0, out.find_first_not_of(' '));
  return out;
}

namespace {

void format_string(std::string& out, const Field& f, std::string_view value) {
  const size_t width = static_cast<size_t>(f.width);
  const size_t shown = std::min(value.size(), width);
  out.append(value.substr(0, shown));
  out.append(width - shown, ' ');
}

void format_field(std::string& out, const Field& f, const PrintValue& value) {
  if (f.numeric) {
    const double x = std::holds_alternative<double>(value)
                         ? std::get<double>(value)
                         : text_to_number(std::get<std::string_view>(value));
    format_number(out, f, x);
    return;
  }
  if (std::holds_alternative<std::string_view>(value)) {
    format_string(out, f, std::get<std::string_view>(value));
  } else {
    format_string(out, f, number_text(std::get<double>(value)));
  }
}

// The output of a template as items for the width rule, appended to `out` with
// `item_end` called at the end of each: each value's field with the literal text before
// it; the literal text that follows the last value's field, up to the next field or the
// template's end, goes with the last item. A template with more values than fields is
// used again from its start (the text after its last field then comes before its first
// field's literal). Without values, the literal text before the first field is the one
// item; a template without fields goes out once as its one item, whatever the values.
template <typename ItemEnd>
void format_items(std::string_view tmpl, std::initializer_list<PrintValue> values, std::string& out,
                  ItemEnd item_end) {
  const ParsedTemplate& t = parsed_template(tmpl);
  if (t.fields.empty() || values.size() == 0) {
    out += t.fields.empty() ? t.tail : t.fields.front().literal;
    item_end();
    return;
  }
  const size_t count = t.fields.size();
  size_t index = 0;
  for (const PrintValue& value : values) {
    const size_t j = index % count;
    if (index > 0 && j == 0) out += t.tail;
    out += t.fields[j].literal;
    format_field(out, t.fields[j].field, value);
    if (++index == values.size()) out += j + 1 < count ? t.fields[j + 1].literal : t.tail;
    item_end();
  }
}

void send_byte(ReportPrinter& p, char c) {
  const int status = p.printer.put(static_cast<uint8_t>(c));
  if (status != 0) throw PrinterFault{status};
}

// Sends bytes that all fit on the current line; printer_column counts the ones taken,
// also when one fails.
void send_bytes(ReportPrinter& p, const char* bytes, size_t count) {
  size_t accepted = 0;
  const int status = p.printer.put(reinterpret_cast<const uint8_t*>(bytes), count, &accepted);
  p.printer_column += static_cast<int>(accepted);
  if (status != 0) throw PrinterFault{status};
}

void send_line_end(ReportPrinter& p) {
  send_byte(p, '\r');
  send_byte(p, '\n');
  p.printer_column = 0;
}

// Shows the trap's message at (row, column) and the key prompt below it, waits for a
// key and abandons the run.
[[noreturn]] void show_printer_error(Desk& d, int row, int column) {
  d.con.colour(kRed, kBlack);
  print_at(d.con, row, column, "PRINTER ERROR DETECTED!");
  print_at(d.con, row + 1, column, "Press any key to continue.");
  d.con.wait_key();
  close_all_files(d);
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

void print_using(ReportPrinter& p, std::string_view tmpl,
                 std::initializer_list<PrintValue> values) {
  thread_local std::string text;
  thread_local std::vector<size_t> item_ends;
  text.clear();
  item_ends.clear();
  format_items(tmpl, values, text, [] { item_ends.push_back(text.size()); });
  // Items that all fit on the line go out as one text: the width rule moves none of them.
  if (p.printer_column + static_cast<int>(text.size()) <= kPrinterWidth) {
    print_text(p, text);
    return;
  }
  size_t begin = 0;
  for (const size_t end : item_ends) {
    print_text(p, std::string_view(text).substr(begin, end - begin));
    begin = end;
  }
}

std::string format_using(std::string_view tmpl, std::initializer_list<PrintValue> values) {
  std::string out;
  format_items(tmpl, values, out, [] {});
  return out;
}

void end_print_run(ReportPrinter& p) {
  if (const int status = p.printer.end_of_run(); status != 0) throw PrinterFault{status};
}

void abandon_print_run(ReportPrinter& p) noexcept {
  p.printer.end_of_run();
}

void finish_page(ReportPrinter& p) {
  for (int line = p.lines_on_page; line < kPageLength; ++line) print_line_end(p);
}

std::string report_date(const Clock& clock) {
  return clock.date();
}

void printer_trap_a(Desk& d, const PrinterFault& fault) {
  if (fault.code != error_code::kOutOfPaper) throw fault;
  close_trans_file(d);
  show_printer_error(d, 13, 24);
}

void printer_trap_b(Desk& d, const PrinterFault& fault) {
  if (fault.code != error_code::kOutOfPaper) throw fault;
  close_master_files(d);
  d.con.beep();
  show_printer_error(d, 21, 25);
}

void print_report_line(ReportPrinter& p, std::string_view text) {
  print_text(p, text);
  print_line_end(p);
}

void print_report_line_using(ReportPrinter& p, std::string_view tmpl,
                             std::initializer_list<PrintValue> values) {
  print_using(p, tmpl, values);
  print_line_end(p);
}

void print_empty_lines(ReportPrinter& p, int n) {
  for (int i = 0; i < n; ++i) print_line_end(p);
}

}  // namespace quillary
