/*
 * Runs the poppler tools on a PDF and turns what they print into a page count, page text or
 * cleaned lines to compare.
 */
#include "testing/pdf_text.h"

#include <regex>

#include "testing/tool_run.h"

namespace quillary::testing {

int page_count(const std::string& pdf) {
  std::smatch m;
  const std::string info = output_of("pdfinfo " + pdf);
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

std::string pdf_text(const std::string& pdf, int page) {
  // The same number as first and last page limits the output to that page.
  const std::string pages =
      page == 0 ? "" : "-f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
  return output_of("pdftotext -layout " + pages + pdf + " -");
}

std::vector<std::string> normalized(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  const auto end_line = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (const char c : text) {
    if (c == '\n') {
      end_line();
    } else if (c == ' ') {
      // Leading blanks are skipped and runs shortened here, while end_line drops the trailing one:
      // "  A   B " becomes "A B".
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else if (c != '\r' && c != '\f') {
      line += c;
    }
  }
  // Keeps a last line that has no line end.
  end_line();
  return lines;
}

}  // namespace quillary::testing
