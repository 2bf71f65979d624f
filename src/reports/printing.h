// Printing conventions shared by every printed run: the printer column and the width
// rule, print templates, pages of 66 lines completed with line ends, the printer traps.
#pragma once

#include <string>

namespace quillary {

struct State;

struct PrintState {
  int printer_column = 0;
  int lines_on_page = 0;
};

}  // namespace quillary
