#include "testing/capture_printer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"

namespace quillary {
namespace {

TEST(CapturePrinter, FailsAtTheNthByte) {
  CapturePrinter printer;
  printer.fail_at(3, error_code::kOutOfPaper);
  EXPECT_EQ(printer.put('a'), 0);
  EXPECT_EQ(printer.put('b'), 0);
  EXPECT_EQ(printer.put('c'), error_code::kOutOfPaper);
  EXPECT_EQ(printer.put('d'), 0);
  EXPECT_EQ(printer.text(), "abd");
}

// A span goes in as its bytes one by one would: the same bytes captured, the same count
// sent, the failing byte and the ones after it not taken.
TEST(CapturePrinter, SpanIsTakenAsItsBytesOneByOne) {
  struct Case {
    const char* name;
    long fail_at;  // 0: never
    bool sticky;
    long already_sent;  // bytes put one by one before the span
    size_t span;
  };
  const Case cases[] = {
      {"NoFailure", 0, false, 2, 6},         {"FailsAtTheFirstByte", 3, false, 2, 6},
      {"FailsInside", 5, false, 2, 6},       {"FailsAtTheLastByte", 8, false, 2, 6},
      {"FailsAfterTheSpan", 9, false, 2, 6}, {"PassedNonSticky", 2, false, 4, 6},
      {"StickyPassed", 2, true, 4, 6},       {"StickyInside", 6, true, 2, 6},
      {"EmptySpan", 3, false, 2, 0},
  };
  const std::string data = "abcdefgh";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturePrinter by_byte;
    CapturePrinter by_span;
    for (CapturePrinter* printer : {&by_byte, &by_span}) {
      if (c.sticky) {
        printer->fail_from(c.fail_at, error_code::kOutOfPaper);
      } else if (c.fail_at > 0) {
        printer->fail_at(c.fail_at, error_code::kOutOfPaper);
      }
      for (long i = 0; i < c.already_sent; ++i) printer->put('0');
    }
    int byte_status = 0;
    size_t byte_accepted = 0;
    for (size_t i = 0; i < c.span; ++i) {
      byte_status = by_byte.put(static_cast<uint8_t>(data[i]));
      if (byte_status != 0) break;
      ++byte_accepted;
    }
    size_t accepted = 99;
    const int status =
        by_span.put(reinterpret_cast<const uint8_t*>(data.data()), c.span, &accepted);
    EXPECT_EQ(status, byte_status);
    EXPECT_EQ(accepted, byte_accepted);
    EXPECT_EQ(by_span.text(), by_byte.text());
    EXPECT_EQ(by_span.sent, by_byte.sent);
    EXPECT_EQ(by_span.run_open(), by_byte.run_open());
    // Both go on alike after the span.
    EXPECT_EQ(by_span.put('z'), by_byte.put('z'));
    EXPECT_EQ(by_span.text(), by_byte.text());
  }
}

TEST(CapturePrinter, EmptySpanOpensNoRun) {
  CapturePrinter printer;
  size_t accepted = 99;
  EXPECT_EQ(printer.put(nullptr, 0, &accepted), 0);
  EXPECT_EQ(accepted, 0u);
  EXPECT_FALSE(printer.run_open());
  EXPECT_EQ(printer.sent, 0);
}

}  // namespace
}  // namespace quillary
