// Main-menu choice 4: posts every open transaction into its quarter record and prints the payroll
// journal.
#pragma once

#include <string_view>

namespace quillary {

struct Desk;
class PayrollStore;
struct ReportPrinter;

void post_transactions(PayrollStore& store, ReportPrinter& p, Desk& d);

// The record counter's text for value, 0 to kCounterMax, into text: what format_using
// gives for it with the picture "#####" (the digits right-aligned after blanks).
inline constexpr int kCounterWidth = 5;
inline constexpr int kCounterMax = 99999;
std::string_view counter_text(int value, char (&text)[kCounterWidth]);

}  // namespace quillary
