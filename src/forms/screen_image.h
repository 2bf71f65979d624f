// Screen-image files: a byte copy of the 80 x 25 text page that forms a form's fixed
// background. All multi-byte values are little-endian.
//   offset  width  content
//        0      1  marker byte FDh
//        1      2  segment the image was saved from (ignored)
//        3      2  offset the image was saved from (ignored)
//        5      2  N, the number of image bytes that follow
//        7      N  image bytes: character, attribute per cell, row 1 column 1 first
//    7 + N    any  ignored (usually one byte 1Ah)
// Cell (r, c) starts at image byte 160 (r - 1) + 2 (c - 1). A full screen is 4000 bytes;
// only the first 4000 image bytes are ever loaded.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillary {

class Console;
class FileSystem;
struct FormEngine;

inline constexpr uint8_t kScreenImageMarker = 0xFD;
inline constexpr int kScreenImageHeader = 1 + 2 + 2 + 2;
inline constexpr int kScreenImageBytes = 25 * 80 * 2;
inline constexpr uint8_t kScreenImageTrailer = 0x1A;
// "Input past end": a file that ends inside its 7-byte header.
inline constexpr int kInputPastEnd = 62;
// Where the load errors say they happened.
inline constexpr int kScreenLoadLine = 61600;

// Copies the image bytes of a screen-image file onto the console grid from row 1,
// column 1. Returns 0, or 62 when the file ends inside the header and otherwise 54 when
// the first byte is not FDh; nothing is copied then. A file that ends before its N image bytes
// loads what it holds.
int apply_screen_image(Console& con, std::span<const uint8_t> file);

// Clears the screen in white on the form background and, unless name is empty, loads
// name + ".SCR" from the current directory of fs or, when it is not there, from
// e.screen_image_fallback. A failure clears the screen again and reports on row 24; the
// caller always goes on.
void load_screen_image(Console& con, FormEngine& e, FileSystem& fs, const std::string& name);

// Chooses the text page. The console here is always a colour page.
void detect_text_page(FormEngine& e);

}  // namespace quillary
