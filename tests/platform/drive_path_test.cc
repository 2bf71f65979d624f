/*
 * Checks that host_path turns drive B: into the folder B/, raises w: to W/, drops X: and leaves Y:
 * or a bare name as it is.
 */
#include "platform/drive_path.h"

#include <gtest/gtest.h>

namespace quillary {
namespace {

TEST(DriveMapping, HostPaths) {
  const char* cases[][2] = {{"B:QUILLR.DAT", "B/QUILLR.DAT"},
                            {"w:X", "W/X"},
                            {"X:QUILLR.DAT", "QUILLR.DAT"},
                            {"QUILLR.DAT", "QUILLR.DAT"},
                            {"Y:QUILLR.DAT", "Y:QUILLR.DAT"}};
  for (const auto& c : cases) EXPECT_EQ(host_path(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace quillary
