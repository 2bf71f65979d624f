// mkscr: builds a screen-image file from its readable source.
//   mkscr DRAWING COLOURS OUTPUT
// DRAWING is the UTF-8 text drawing, COLOURS the colour map of the same shape (see
// src/forms/screen_source.h); OUTPUT receives the .SCR bytes.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "forms/screen_source.h"

namespace {

bool read_all(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: mkscr DRAWING COLOURS OUTPUT\n";
    return 2;
  }
  std::string drawing;
  std::string colours;
  if (!read_all(argv[1], &drawing)) {
    std::cerr << "mkscr: cannot read " << argv[1] << "\n";
    return 1;
  }
  if (!read_all(argv[2], &colours)) {
    std::cerr << "mkscr: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::vector<uint8_t> cells;
  std::string error;
  if (!quillary::build_screen_cells(drawing, colours, &cells, &error)) {
    std::cerr << "mkscr: " << argv[1] << ": " << error << "\n";
    return 1;
  }
  const std::vector<uint8_t> file = quillary::screen_image_file(cells);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::cerr << "mkscr: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
