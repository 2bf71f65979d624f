/*
 * Turns the console's cells into plain text, one line per row without its trailing spaces, so that
 * a test can write the screen it expects as a raw string. Characters and colours are rendered
 * separately but in the same form, and screen_is() compares either one and lists the rows that
 * differ.
 */
#include "testing/screen.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/cp437.h"

namespace quillary::testing {

namespace {

// A blank row still gives its newline, so a rendered screen has exactly kRows line ends. The row
// is emptied for the caller's next one.
void end_row(std::string& out, std::string& row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  out += row;
  out += '\n';
  row.clear();
}

// "a\nb" and "a\nb\n" both give two lines, which is why screen_is() tests the final newline
// separately.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string screen_text(const Console& con) {
  std::string out;
  std::string row;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c)
      cp437::append_utf8(row, cp437::to_unicode(con.char_at(r, c)));
    end_row(out, row);
  }
  return out;
}

std::string screen_colours(const Console& con, std::initializer_list<ColourLetter> legend) {
  std::string out;
  std::string row;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const uint8_t attribute = con.attr_at(r, c);
      // Light grey on black shows as a space unless the legend names it, and '?' marks an
      // attribute the legend lacks. If the legend repeats an attribute, its last entry wins.
      char letter = attribute == (kLightGrey | kBlack << 4) ? ' ' : '?';
      for (const ColourLetter& l : legend) {
        if (l.attribute == attribute) letter = l.letter;
      }
      row += letter;
    }
    end_row(out, row);
  }
  return out;
}

::testing::AssertionResult screen_is(const std::string& actual, std::string_view expected) {
  // A raw string whose first row starts on the line after R"( holds one '\n' more.
  if (!expected.empty() && expected.front() == '\n' &&
      std::count(expected.begin(), expected.end(), '\n') == kRows + 1) {
    // With only kRows line ends, a leading newline is a blank first row and stays.
    expected.remove_prefix(1);
  }
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::vector<std::string> want = lines_of(expected);
  const std::vector<std::string> got = lines_of(actual);
  std::ostringstream message;
  const bool ended = !expected.empty() && expected.back() == '\n';
  if (want.size() != static_cast<size_t>(kRows) || !ended) {
    message << "the expected screen has " << want.size() << " rows"
            << (ended ? "" : " (the last not ended by a newline)") << ", not " << kRows << "\n";
  }
  // A row missing on one side compares as empty, so a missing blank row shows only in the row
  // count above.
  for (size_t r = 0; r < std::max(want.size(), got.size()); ++r) {
    const std::string w = r < want.size() ? want[r] : "";
    const std::string g = r < got.size() ? got[r] : "";
    if (w == g) continue;
    message << "row " << r + 1 << "\n  expected |" << w << "|\n  actual   |" << g << "|\n";
  }
  message << "actual screen:\n" << actual;
  return ::testing::AssertionFailure() << message.str();
}

}  // namespace quillary::testing
