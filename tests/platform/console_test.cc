// The console grid, the headless backend, the printer file and the clock.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/printer.h"
#include "testing/headless.h"
#include "testing/memory_file_system.h"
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

// ---------------------------------------------------------------------------------------
// When the grid is shown

// A monotonic clock that the test moves.
class ManualClock : public MonotonicClock {
 public:
  int64_t milliseconds() const override { return now; }
  int64_t now = 5000;
};

// A backend that keeps what it was last shown, and when. A key read takes key_wait_ms
// of the clock: the operator's time.
class ShownBackend : public ConsoleBackend {
 public:
  explicit ShownBackend(ManualClock& clock) : clock_(clock) {}
  void present(const Grid& grid, const CursorState& cursor) override {
    shown = grid;
    shown_cursor = cursor;
    presented_at.push_back(clock_.now);
  }
  std::string read_key(int) override {
    clock_.now += key_wait_ms;
    return "x";
  }
  bool key_waiting() override { return false; }
  void beep() override {}
  void sound(int, double) override {}

  // Characters of a shown row from column on, up to the next blank.
  std::string shown_word(int row, int column) const {
    std::string word;
    for (int c = column; c <= kColumns && shown[row - 1][c - 1].ch != ' '; ++c) {
      word.push_back(static_cast<char>(shown[row - 1][c - 1].ch));
    }
    return word;
  }
  size_t presents() const { return presented_at.size(); }

  Grid shown{};
  CursorState shown_cursor{};
  std::vector<int64_t> presented_at;  // the clock at each present
  int64_t key_wait_ms = 0;

 private:
  ManualClock& clock_;
};

// A run that counts its records on the screen, 7 ms a record, without reading a key:
// the terminal gets the counter again as soon as 100 ms have passed since it last got
// the screen, and no sooner, so the counter it shows is never more than 100 ms behind.
TEST(ConsoleRefresh, ABusyRunsCounterIsShownAtMostEveryHundredMilliseconds) {
  ManualClock clock;
  ShownBackend backend(clock);
  Console con(backend, clock);
  con.clear_screen();
  con.locate(12, 24);
  con.write("Processing Record No. ");
  backend.key_wait_ms = 30000;
  con.wait_key();  // the last key of the menu: half a minute of the operator's time
  ASSERT_EQ(backend.presents(), 1u);
  constexpr int kMsPerRecord = 7;
  for (int record = 1; record <= 300; ++record) {
    clock.now += kMsPerRecord;
    con.locate(12, 46);
    con.write(std::to_string(record));
    const std::string shown = backend.shown_word(12, 46);
    const int shown_record = shown.empty() ? 0 : std::stoi(shown);
    ASSERT_LE((record - shown_record) * kMsPerRecord, Console::kRefreshMs) << record;
  }
  // 2100 ms of records: a present at the first record 100 ms after the one before.
  EXPECT_EQ(backend.presents(), 1u + 300 / 15);
  for (size_t i = 1; i < backend.presents(); ++i) {
    EXPECT_GE(backend.presented_at[i] - backend.presented_at[i - 1], Console::kRefreshMs);
  }
  // The last record was shown; writing it again a second later changes nothing, and
  // nothing is sent.
  ASSERT_EQ(backend.shown_word(12, 46), "300");
  clock.now += 1000;
  con.locate(12, 46);
  con.write("300");
  EXPECT_EQ(backend.presents(), 1u + 300 / 15);
}

// Before a wait on the printer or the files, the terminal gets the screen when it
// differs from what the terminal last got: the cells, their colours or the cursor.
TEST(ConsoleRefresh, BeforeAWaitAScreenThatDiffersIsShown) {
  struct Case {
    const char* what;
    std::function<void(Console&)> change;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Console&) {}, false},
      {"a colour for later text", [](Console& con) { con.colour(kYellow, kBlue); }, false},
      {"the same text again",
       [](Console& con) {
         con.locate(10, 30);
         con.write("READY");
       },
       false},
      {"a text", [](Console& con) { con.write("STEADY"); }, true},
      {"the colour of a cell",
       [](Console& con) {
         con.locate(10, 30);
         con.colour(kYellow, kBlue);
         con.write("READY");
       },
       true},
      {"the cursor's place", [](Console& con) { con.locate(20, 1); }, true},
      {"the cursor's visibility", [](Console& con) { con.cursor_off(); }, true},
      {"the cursor's shape", [](Console& con) { con.cursor_shape(0, 7); }, true},
      {"a cleared screen", [](Console& con) { con.clear_screen(); }, true},
      {"a screen image",
       [](Console& con) {
         con.load_image(std::vector<uint8_t>{'A', 0x1F});
       },
       true},
      {"a scrolled screen",
       [](Console& con) {
         con.locate(25, 1);
         con.line_end();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    ShownBackend backend(clock);
    Console con(backend, clock);
    con.locate(10, 30);
    con.write("READY");
    con.wait_key();
    c.change(con);
    con.before_wait();
    EXPECT_EQ(backend.presents(), c.shown ? 2u : 1u);
    EXPECT_EQ(backend.shown, con.grid());
    EXPECT_EQ(backend.shown_cursor, con.cursor());
    con.before_wait();
    EXPECT_EQ(backend.presents(), c.shown ? 2u : 1u);
  }
}

// The operator's time at a key does not count as a run's: the changes right after a
// key are shown at the next key read, or 100 ms later.
TEST(ConsoleRefresh, TheTimeAtAKeyIsNotARunsTime) {
  ManualClock clock;
  ShownBackend backend(clock);
  Console con(backend, clock);
  backend.key_wait_ms = 5000;
  con.wait_key();
  con.write("A");
  clock.now += Console::kRefreshMs - 1;
  con.write("B");
  EXPECT_EQ(backend.presents(), 1u);
  clock.now += 1;
  con.write("C");
  EXPECT_EQ(backend.presents(), 2u);
  EXPECT_EQ(backend.shown_word(1, 1), "ABC");
}

// The console as the printer's wait hook: whatever the run has drawn is on the
// terminal when each block goes to the printer file, with no help from the clock.
class ScreenAtEachWrite : public MemoryFileSystem {
 public:
  ScreenAtEachWrite(const ShownBackend& backend, const Console& con)
      : backend_(backend), con_(con) {}
  int open_append(const std::string& path, int* fd) override {
    note("open");
    return MemoryFileSystem::open_append(path, fd);
  }
  int append(int fd, const void* buf, size_t n) override {
    note("write");
    return MemoryFileSystem::append(fd, buf, n);
  }
  int close(int fd) override {
    note("close");
    return MemoryFileSystem::close(fd);
  }
  std::vector<std::string> calls;  // each with the counter the terminal showed

 private:
  void note(const std::string& call) {
    EXPECT_EQ(backend_.shown, con_.grid()) << call << " " << calls.size();
    calls.push_back(call + " " + backend_.shown_word(12, 47));
  }
  const ShownBackend& backend_;
  const Console& con_;
};

TEST(ConsoleRefresh, EachPrinterWriteIsPrecededByTheScreenAsItIs) {
  ManualClock clock;  // never moves
  ShownBackend backend(clock);
  Console con(backend, clock);
  ScreenAtEachWrite files(backend, con);
  FilePrinter printer(files);
  printer.set_wait_hook(&con);
  con.wait_key();
  con.clear_screen();
  con.locate(12, 24);
  con.write("Processing Employee No. ");
  // 2000 lines of 80 bytes: two whole blocks go out while the run prints, the rest at
  // its end.
  const std::string line = std::string(78, 'X') + "\r\n";
  for (int n = 1; n <= 2000; ++n) {
    con.locate(12, 47);
    con.write(std::to_string(n));
    size_t accepted = 0;
    ASSERT_EQ(printer.put(reinterpret_cast<const uint8_t*>(line.data()), line.size(), &accepted),
              0);
  }
  con.locate(12, 47);
  con.write("DONE");
  EXPECT_EQ(printer.end_of_run(), 0);
  // Block 1 is full with the 820th line (65600 bytes), block 2 with the 1639th.
  EXPECT_EQ(files.calls, (std::vector<std::string>{"open 1", "write 820", "write 1639",
                                                   "write DONE", "close DONE"}));
}

}  // namespace
}  // namespace quillary
