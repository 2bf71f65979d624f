#include "testing/capture_printer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillary
