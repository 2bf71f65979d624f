// The console grid, the headless backend, the printer file and the clock.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/printer.h"
#include "testing/capture_printer.h"
#include "testing/headless.h"
#include "testing/screen.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::screen_is;
using testing::screen_text;
using testing::TempDir;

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

TEST(HeadlessBackend, ScriptSoundsAndTheEndOfTheScript) {
  HeadlessBackend backend;
  Console con(backend);
  backend.type("ab");
  backend.type_ahead("c");
  backend.key("d");
  EXPECT_EQ(con.wait_key(), "a");
  EXPECT_EQ(con.inkey(), "b");
  con.flush_keys();  // discards the waiting "c" only
  EXPECT_EQ(con.wait_key(), "d");
  EXPECT_EQ(con.inkey(), "");
  EXPECT_THROW(con.wait_key(), OutOfKeys);
  con.beep();
  con.sound(500, 1);
  EXPECT_EQ(backend.beep_count(), 1);
  EXPECT_EQ(backend.sounds.back(), (SoundEvent{false, 500, 1}));
}

TEST(FilePrinter, AppendsExactBytesOwnerOnly) {
  TempDir dir;
  {
    FilePrinter printer;
    for (char c : std::string("AB\r\n")) EXPECT_EQ(printer.put(static_cast<uint8_t>(c)), 0);
  }
  {
    FilePrinter printer;
    for (char c : std::string("C\r\n")) EXPECT_EQ(printer.put(static_cast<uint8_t>(c)), 0);
  }
  EXPECT_EQ(read_file_bytes("LPT1.PRN"), "AB\r\nC\r\n");
  struct stat st {};
  ASSERT_EQ(stat("LPT1.PRN", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FilePrinter, StatusMapping) {
  TempDir dir;
  {
    // A printer file on a full device is out of paper.
    ASSERT_EQ(symlink("/dev/full", "LPT1.PRN"), 0);
    FilePrinter printer;
    EXPECT_EQ(printer.put('A'), 0);  // buffered up to the line end
    EXPECT_EQ(printer.put('\n'), error_code::kOutOfPaper);
  }
  {
    // A printer file that cannot be opened is a time-out.
    ASSERT_EQ(mkdir("dir.prn", 0700), 0);
    FilePrinter printer("dir.prn");
    EXPECT_EQ(printer.put('\n'), error_code::kDeviceTimeout);
  }
}

TEST(CapturePrinter, FailsAtTheNthByte) {
  CapturePrinter printer;
  printer.fail_at(3, error_code::kOutOfPaper);
  EXPECT_EQ(printer.put('a'), 0);
  EXPECT_EQ(printer.put('b'), 0);
  EXPECT_EQ(printer.put('c'), error_code::kOutOfPaper);
  EXPECT_EQ(printer.put('d'), 0);
  EXPECT_EQ(printer.text(), "abd");
}

// True when text has the shape of pattern, where '9' stands for any digit.
bool has_shape(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

TEST(SystemClock, Formats) {
  SystemClock clock;
  EXPECT_TRUE(has_shape(clock.date(), "99-99-9999")) << clock.date();
  EXPECT_TRUE(has_shape(clock.time(), "99:99:99")) << clock.time();
}

}  // namespace
}  // namespace quillary
