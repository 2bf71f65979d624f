// An output written by a library through its file name: the library's file in a private
// folder beside the output, renamed into place; every failure before the rename leaves
// the old output and no folder, the folder of another run is left alone, and an
// existing output is replaced only when it begins as the new one does (or forced).
#include "reports/staged_output.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/fault_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::write_file_bytes;

constexpr char kNew[] = "PK\x03\x04 the new workbook";
constexpr size_t kBeginning = 4;  // "PK\3\4"

int mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Writes as a library does: fopen(..., "wb"), which would create a missing file with
// the umask's mode.
std::string write_with_fopen(const std::string& file, const std::string& bytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return "fopen failed";
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  return std::fclose(out) == 0 ? "" : "fclose failed";
}

class StagedOutputTest : public ::testing::Test {
 protected:
  OutputWrite write(FileSystem& fs, const NamedWriter& writer, bool force = false) {
    OutputRule rule;
    rule.own_kind = "a workbook";
    rule.force = force;
    return write_output_by_name(fs, out_, rule, kBeginning, writer);
  }
  OutputWrite write_new(FileSystem& fs, bool force = false) {
    return write(
        fs,
        [](const std::string& file, const std::string&) { return write_with_fopen(file, kNew); },
        force);
  }

  testing::TempDir dir_;
  const std::string out_ = dir_.path() + "/pay.xlsx";
  const std::string folder_ = out_ + ".new";
  PosixFileSystem posix_;
};

TEST_F(StagedOutputTest, TheLibraryWritesAnOwnerOnlyFileInAPrivateFolder) {
  const mode_t old_umask = ::umask(0);
  std::string seen_file;
  std::string seen_folder;
  const OutputWrite w = write(posix_, [&](const std::string& file, const std::string& folder) {
    seen_file = file;
    seen_folder = folder;
    EXPECT_EQ(mode_of(folder), 0700);
    EXPECT_EQ(mode_of(file), 0600);
    EXPECT_EQ(read_file_bytes(file), "");
    EXPECT_FALSE(std::filesystem::exists(out_));  // nothing at the output's name yet
    return write_with_fopen(file, kNew);
  });
  ::umask(old_umask);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.message, "");
  EXPECT_EQ(seen_folder, folder_);
  EXPECT_EQ(seen_file, folder_ + "/pay.xlsx");
  EXPECT_EQ(read_file_bytes(out_), kNew);
  EXPECT_EQ(mode_of(out_), 0600);
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

// Every failure before the rename: the old output stays, the new file and the folder go.
TEST_F(StagedOutputTest, AFailureBeforeTheRenameLeavesTheOldOutput) {
  struct Case {
    const char* name;
    FaultFileSystem::Op op;
    long nth;
    const char* writer_says;  // the writer's failure, or none
    std::string message;
  };
  const Case cases[] = {
      {"the library fails", FaultFileSystem::Op::kOpen, 0, "libxlsxwriter: disk on fire",
       "cannot write " + out_ + ": libxlsxwriter: disk on fire"},
      {"no folder", FaultFileSystem::Op::kDirectory, 1, nullptr,
       "cannot write " + out_ + ": " + folder_ + ": Permission denied"},
      {"no file", FaultFileSystem::Op::kOpen, 1, nullptr,
       "cannot write " + out_ + ": Permission denied"},
      {"not durable", FaultFileSystem::Op::kSync, 1, nullptr,
       "cannot write " + out_ + ": Permission denied"},
      {"no rename", FaultFileSystem::Op::kDirectory, 2, nullptr,
       "cannot write " + out_ + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_bytes(out_, "PK\x03\x04 the old workbook");
    FaultFileSystem fs(posix_);
    if (c.nth > 0) fs.arm(c.op, c.nth, EACCES);
    const OutputWrite w = write(fs, [&](const std::string& file, const std::string&) {
      const std::string written = write_with_fopen(file, "PK\x03\x04 half");
      return c.writer_says != nullptr ? c.writer_says : written;
    });
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.message, c.message);
    EXPECT_EQ(read_file_bytes(out_), "PK\x03\x04 the old workbook");
    EXPECT_FALSE(std::filesystem::exists(folder_));
  }
}

TEST_F(StagedOutputTest, AFolderOfAnotherRunIsLeftAlone) {
  ASSERT_TRUE(std::filesystem::create_directory(folder_));
  write_file_bytes(folder_ + "/pay.xlsx", "HALF");
  bool called = false;
  const OutputWrite w = write(posix_, [&](const std::string&, const std::string&) {
    called = true;
    return "";
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.message, folder_ +
                           ": already there (left by a run that did not finish, or another "
                           "run's); remove it, then try again");
  EXPECT_EQ(read_file_bytes(folder_ + "/pay.xlsx"), "HALF");
  EXPECT_FALSE(std::filesystem::exists(out_));
}

// An existing output is replaced when it begins as the new one does (an earlier output
// of the writer) or with force; anything else is refused after the write, and the new
// file goes. A link is replaced, never written through.
TEST_F(StagedOutputTest, AnExistingOutputIsReplacedOnlyWhenItIsTheWritersOwn) {
  const std::string elsewhere = dir_.path() + "/elsewhere";
  const std::string refusal =
      out_ + ": already there and not a workbook; remove it or give --force to replace it";
  struct Case {
    const char* name;
    bool link;  // out_ a symbolic link to elsewhere, which holds the bytes
    const char* bytes;
    bool force;
    bool replaced;
  };
  const Case cases[] = {
      {"an earlier output", false, "PK\x03\x04 an earlier workbook", false, true},
      {"another file", false, "PK\x05\x06 notes", false, false},
      {"another file, forced", false, "NOTES", true, true},
      {"a shorter file", false, "PK", false, false},
      {"a link", true, "PK\x03\x04 an earlier workbook", false, false},
      {"a link, forced", true, "PK\x03\x04 an earlier workbook", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out_);
    write_file_bytes(c.link ? elsewhere : out_, c.bytes);
    if (c.link) std::filesystem::create_symlink(elsewhere, out_);
    const OutputWrite w = write_new(posix_, c.force);
    EXPECT_EQ(w.status, c.replaced ? 0 : 1);
    EXPECT_EQ(w.message, c.replaced ? "" : refusal);
    EXPECT_EQ(std::filesystem::is_symlink(out_), c.link && !c.replaced);
    EXPECT_EQ(read_file_bytes(out_), c.replaced ? kNew : c.bytes);
    if (c.link) {
      EXPECT_EQ(read_file_bytes(elsewhere), c.bytes);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_));
  }
}

// After the rename the output is there: what fails then is a warning.
TEST_F(StagedOutputTest, AFailureAfterTheRenameIsAWarning) {
  struct Case {
    const char* name;
    FaultFileSystem::Op op;
    long nth;
    std::string message;
  };
  const Case cases[] = {
      {"folder not removed", FaultFileSystem::Op::kDirectory, 3,
       "warning: " + out_ + " is written, but " + folder_ +
           " could not be removed (Input/output error); remove it before the next run"},
      {"directory not durable", FaultFileSystem::Op::kSync, 2,
       "warning: " + out_ +
           " is written, but its directory could not be made durable (Input/output error): a "
           "power loss now may lose it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out_);
    FaultFileSystem fs(posix_);
    fs.arm(c.op, c.nth, EIO);
    const OutputWrite w = write_new(fs);
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.message, c.message);
    EXPECT_EQ(read_file_bytes(out_), kNew);
    std::filesystem::remove(folder_);
  }
}

}  // namespace
}  // namespace quillary
