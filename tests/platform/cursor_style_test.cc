// The cursor the terminal is asked for, by shape, visibility and the terminal's means.
#include "platform/cursor_style.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

struct CursorCase {
  const char* what;
  bool visible;
  int start;
  int stop;
  bool has_style;
  CursorCommand expected;
};

TEST(CursorCommand, ByShapeAndTerminal) {
  const CursorCase cases[] = {
      // With Ss: always the normal cursor, its style chosen by the shape (the DECSCUSR
      // numbers: 4 steady underline, 6 steady bar).
      {"overwrite, colour page", true, 6, 7, true, {1, 4}},
      {"insert, colour page", true, 3, 7, true, {1, 6}},
      {"overwrite, monochrome page", true, 11, 12, true, {1, 4}},
      {"insert, monochrome page", true, 7, 12, true, {1, 6}},
      {"three lines apart is tall", true, 4, 7, true, {1, 6}},
      {"two lines apart is thin", true, 5, 7, true, {1, 4}},
      {"hidden keeps the style", false, 3, 7, true, {0, kStyleNone}},
      {"hidden thin keeps the style", false, 6, 7, true, {0, kStyleNone}},
      // Without Ss: the library's normal cursor for thin, very visible for tall.
      {"overwrite, no Ss", true, 6, 7, false, {1, kStyleNone}},
      {"insert, no Ss", true, 3, 7, false, {2, kStyleNone}},
      {"monochrome overwrite, no Ss", true, 11, 12, false, {1, kStyleNone}},
      {"monochrome insert, no Ss", true, 7, 12, false, {2, kStyleNone}},
      {"hidden, no Ss", false, 7, 12, false, {0, kStyleNone}},
  };
  for (const CursorCase& c : cases) {
    CursorState cursor;
    cursor.visible = c.visible;
    cursor.shape_start = c.start;
    cursor.shape_stop = c.stop;
    const CursorCommand got = cursor_command(cursor, c.has_style);
    EXPECT_EQ(got.visibility, c.expected.visibility) << c.what;
    EXPECT_EQ(got.style, c.expected.style) << c.what;
  }
}

}  // namespace
}  // namespace quillary
