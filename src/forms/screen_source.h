// The readable source of a screen image and the file bytes built from it (by the
// build's screen-image generator, and by tests).
//
// A source is two texts of at most 25 lines each (missing lines are blank):
// - the drawing: UTF-8, at most 80 characters a line; ASCII 32-126 and the code page
//   437 line, block and shade characters (U+2500 box drawing, U+2580 blocks, U+2591-3);
// - the colour map: one character per cell of the drawing; a hexadecimal digit 0-F is
//   that foreground colour on black, a blank (or a missing cell) is 7 on black.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

// Builds the 4000 image bytes (character, attribute per cell). Returns false with a
// message naming the line and column of the first fault.
bool build_screen_cells(std::string_view drawing, std::string_view colours,
                        std::vector<uint8_t>* cells, std::string* error);

// A screen-image file for the cells: FDh, segment B800h, offset 0, N, the cells, 1Ah.
std::vector<uint8_t> screen_image_file(std::span<const uint8_t> cells);

}  // namespace quillary
