// Printing conventions: bytes to the printer with the 80-column width rule, print
// templates, page completion, the report date and the two printer traps.
//
// Template grammar: a run of "#" (with "," anywhere among the integer positions and at
// most one "." followed by "#") is a numeric field; a backslash, n blanks and a
// backslash is a string field n + 2 wide; everything else is literal text.
#include "reports/printing.h"

#include <algorithm>
#include <string>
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

// The value's 16-digit text as the overflow form shows it: sign and plain digits.
std::string plain_number(const DecimalDigits& d) {
  std::string text = number_text(d);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

// Integer and fraction digits of the value whose digits d holds (without its sign),
// the fraction cut to `decimals` places with rounding half away from zero on the
// decimal digits.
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

std::string format_number(const Field& f, double x) {
  std::string integer;
  std::string fraction;
  const DecimalDigits d = decimal_digits(x);
  rounded_digits(d, f.decimals, &integer, &fraction);
  if (f.grouping) {
    for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3) {
      integer.insert(static_cast<size_t>(at), ",");
    }
  }
  std::string text = (x < 0 ? "-" : "") + integer;
  if (f.point) text += "." + fraction;
  if (static_cast<int>(text.size()) > f.width) return "%" + plain_number(d) + " ";
  return std::string(static_cast<size_t>(f.width) - text.size(), ' ') + text;
}

std::string format_string(const Field& f, const std::string& value) {
  std::string text = value.substr(0, static_cast<size_t>(f.width));
  text.resize(static_cast<size_t>(f.width), ' ');
  return text;
}

std::string format_field(const Field& f, const PrintValue& value) {
  if (f.numeric) {
    const double x = std::holds_alternative<double>(value)
                         ? std::get<double>(value)
                         : text_to_number(std::get<std::string>(value));
    return format_number(f, x);
  }
  const std::string text = std::holds_alternative<std::string>(value)
                               ? std::get<std::string>(value)
                               : number_text(std::get<double>(value));
  return format_string(f, text);
}

// The output of a template as items for the width rule: each value's field with the
// literal text before it; the literal text after the last field goes with the last
// item. A template with more values than fields is used again from its start.
std::vector<std::string> format_items(std::string_view tmpl,
                                      std::initializer_list<PrintValue> values) {
  std::vector<std::string> items;
  size_t i = 0;
  std::string pending;
  bool any_field = false;
  for (const PrintValue& value : values) {
    for (;;) {
      if (i >= tmpl.size()) {
        if (!any_field) break;  // no field at all: the literal goes out once
        i = 0;
      }
      if (field_at(tmpl, i)) break;
      pending += tmpl[i++];
    }
    if (i >= tmpl.size()) break;
    any_field = true;
    const Field f = parse_field(tmpl, i);
    items.push_back(pending + format_field(f, value));
    pending.clear();
  }
  while (i < tmpl.size() && !field_at(tmpl, i)) pending += tmpl[i++];
  if (items.empty() || values.size() == 0) {
    items.push_back(pending);
  } else {
    items.back() += pending;
  }
  return items;
}

void send_byte(ReportPrinter& p, char c) {
  const int status = p.printer.put(static_cast<uint8_t>(c));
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
  for (char c : text) {
    send_byte(p, c);
    if (++p.printer_column >= kPrinterWidth) send_line_end(p);
  }
}

void print_line_end(ReportPrinter& p) {
  send_line_end(p);
}

void print_using(ReportPrinter& p, std::string_view tmpl,
                 std::initializer_list<PrintValue> values) {
  for (const std::string& item : format_items(tmpl, values)) print_text(p, item);
}

std::string format_using(std::string_view tmpl, std::initializer_list<PrintValue> values) {
  std::string out;
  for (const std::string& item : format_items(tmpl, values)) out += item;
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
