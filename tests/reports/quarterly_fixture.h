// The start screen that the quarterly register and the quarterly forms share: a title
// box, the box of the quarter and the date of the report, the box that asks to print or
// cancel, and below them the progress line while the run prints. The two runs differ in
// the title, its colour and the first line of the last box; the tests of each run fill in
// the answers they give.
#pragma once

#include <string>
#include <vector>

namespace quillary::testing {

// What sets one quarterly run's start screen apart.
struct QuarterlyStart {
  std::string title;   // in the title box, 26 characters
  char title_colour;   // the title's letter in the colour pictures
  std::string prompt;  // the first line of the last box, left-aligned
};

// What the start screen shows in its fields, and the employee number of the progress
// line ("" before the run prints).
struct StartAnswers {
  std::string quarter{};
  std::string date{};
  std::string answer{};
  std::string employee{};
};

namespace quarterly_detail {

inline std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The 25 rows, each without its trailing blanks and ended by '\n' (as screen_text and
// screen_colours give them).
inline std::string picture(std::vector<std::string> rows) {
  rows.resize(25);
  std::string out;
  for (std::string& row : rows) {
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + '\n';
  }
  return out;
}

}  // namespace quarterly_detail

// The start screen's characters with the given answers.
inline std::string quarterly_screen(const QuarterlyStart& run, const StartAnswers& shown) {
  using quarterly_detail::padded;
  const std::string left(22, ' ');
  const std::string title_left(24, ' ');
  return quarterly_detail::picture({
      "",
      "",
      "",
      title_left + "╔════════════════════════════╗",
      title_left + "║ " + padded(run.title, 26) + " ║",
      title_left + "╚════════════════════════════╝",
      "",
      left + "╔════════════════════════════════╗",
      left + "║   QUARTER NO.       " + padded(shown.quarter, 11) + "║",
      left + "║   DATE OF REPORT:   " + padded(shown.date, 11) + "║",
      left + "╚════════════════════════════════╝",
      "",
      left + "╔════════════════════════════════╗",
      left + "║ " + padded(run.prompt, 31) + "║",
      left + "║    OR ` C ' TO CANCEL: " + padded(shown.answer, 8) + "║",
      left + "╚════════════════════════════════╝",
      shown.employee.empty() ? "" : title_left + "Processing Employee No. " + shown.employee,
  });
}

// Where the colour pictures of the start screen differ: at the quarter prompt (the
// field being edited, one cell in black on light grey, 'W') or while the run prints (the
// progress line: its label green 'g', the employee number brown 'b'). Frames and texts
// are cyan ('c').
enum class StartMoment { kQuarterPrompt, kPrinting };

inline std::string quarterly_colours(const QuarterlyStart& run, StartMoment moment) {
  const bool printing = moment == StartMoment::kPrinting;
  const std::string left(22, ' ');
  const std::string title_left(24, ' ');
  return quarterly_detail::picture({
      "",
      "",
      "",
      title_left + "cccccccccccccccccccccccccccccc",
      title_left + "c " + std::string(26, run.title_colour) + " c",
      title_left + "cccccccccccccccccccccccccccccc",
      "",
      left + "cccccccccccccccccccccccccccccccccc",
      left +
          (printing ? "c   ccccccccccc                  c" : "c   ccccccccccc       W          c"),
      left + "c   ccccccccccccccc              c",
      left + "cccccccccccccccccccccccccccccccccc",
      "",
      left + "cccccccccccccccccccccccccccccccccc",
      left + "c cccccccccccccccccccccccccccc   c",
      left + "c    ccccccccccccccccccc         c",
      left + "cccccccccccccccccccccccccccccccccc",
      printing ? title_left + "ggggggggggggggggggggggggbbb" : "",
  });
}

}  // namespace quillary::testing
