#include "platform/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TempDir;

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

}  // namespace
}  // namespace quillary
