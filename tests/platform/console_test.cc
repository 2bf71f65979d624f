// The console grid, the headless backend, the printer file and the clock.
#include "platform/console.h"

#include <gtest/gtest.h>

#include "testing/headless.h"
#include "testing/screen.h"

namespace quillary {
namespace {

using testing::screen_is;
using testing::screen_text;

TEST(Console, ClearLocateColourWrite) {
  HeadlessBackend backend;
  Console con(backend);
  con.colour(14, 1);
  con.clear_screen();
  EXPECT_EQ(con.attr_at(25, 80), 0x1E);
  EXPECT_EQ(con.cursor().row, 1);
  con.colour(15, 4);
  con.locate(3, 10);
  con.write("AB");
  EXPECT_EQ(con.char_at(3, 10), 'A');
  EXPECT_EQ(con.char_at(3, 11), 'B');
  EXPECT_EQ(con.attr_at(3, 10), 0x4F);
  EXPECT_EQ(con.cursor().column, 12);
  // Colour numbers are cut to their ranges: foreground 0-15, background 0-7.
  con.colour(16 + 2, 8 + 3);
  EXPECT_EQ(con.attribute(), 0x32);
}

// "ABCDEFGH" written at row 5, column 75; "ABCDEF" at row 7, column 75; 82 x's at row
// 10, column 79.
const char kWrappedTexts[] = R"(





ABCDEFGH
                                                                          ABCDEF


                                                                              xx
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx














)";

TEST(Console, TextThatWouldRunPastColumnEightyStartsOnTheNextLine) {
  HeadlessBackend backend;
  Console con(backend);
  con.clear_screen();
  con.locate(5, 75);
  con.write("ABCDEFGH");  // 8 characters do not fit in columns 75-80
  con.locate(7, 75);
  con.write("ABCDEF");  // exactly fits; the cursor then moves to the next line
  EXPECT_EQ(con.cursor().row, 8);
  EXPECT_EQ(con.cursor().column, 1);
  // A text longer than 80 characters is written where it stands and wraps.
  con.locate(10, 79);
  con.write(std::string(82, 'x'));
  EXPECT_TRUE(screen_is(screen_text(con), kWrappedTexts));
}

// Where the cursor stands after a text, and that the text is in its cells in the colour
// of the write, for texts that end before, on and past the last column.
TEST(Console, CursorAfterATextAtTheRowsEnd) {
  struct Case {
    int column, length, row_after, column_after;
  };
  const Case cases[] = {
      {1, 0, 3, 1}, {1, 1, 3, 2}, {1, 79, 3, 80}, {75, 5, 3, 80}, {76, 5, 4, 1}, {80, 1, 4, 1},
  };
  for (const Case& c : cases) {
    HeadlessBackend backend;
    Console con(backend);
    con.clear_screen();
    con.colour(14, 1);
    con.locate(3, c.column);
    const std::string text(static_cast<size_t>(c.length), 'Q');
    con.write(text);
    EXPECT_EQ(con.cursor().row, c.row_after) << c.column << " " << c.length;
    EXPECT_EQ(con.cursor().column, c.column_after) << c.column << " " << c.length;
    for (int k = 0; k < c.length; ++k) {
      EXPECT_EQ(con.char_at(3, c.column + k), 'Q') << c.column << " " << c.length << " " << k;
      EXPECT_EQ(con.attr_at(3, c.column + k), 0x1E) << c.column << " " << c.length << " " << k;
    }
    EXPECT_EQ(con.char_at(3, c.column + c.length), ' ') << c.column << " " << c.length;
  }
}

// "top" on row 1, then a line "bottom" on row 25: the screen has moved up one row.
const char kScrolledScreen[] = R"(























bottom

)";

TEST(Console, WritingPastTheLastRowScrolls) {
  HeadlessBackend backend;
  Console con(backend);
  con.clear_screen();
  con.locate(1, 1);
  con.write("top");
  con.locate(25, 1);
  con.write_line("bottom");
  EXPECT_TRUE(screen_is(screen_text(con), kScrolledScreen));
  EXPECT_EQ(con.cursor().row, 25);
}

TEST(Console, LoadImageFillsFromTheTopLeft) {
  HeadlessBackend backend;
  Console con(backend);
  con.clear_screen();
  std::vector<uint8_t> bytes = {'H', 0x1F, 'I', 0x2E};
  con.load_image(bytes);
  EXPECT_EQ(con.char_at(1, 1), 'H');
  EXPECT_EQ(con.attr_at(1, 2), 0x2E);
  EXPECT_EQ(con.char_at(1, 3), ' ');
  // More than a screen: only 4000 bytes are taken.
  std::vector<uint8_t> big(5000, 'z');
  con.load_image(big);
  EXPECT_EQ(con.char_at(25, 80), 'z');
}

}  // namespace
}  // namespace quillary
