// The real file system against planted symbolic links and loose permissions: no open of
// a data file, the journal, the lock file or a temporary file goes through a link, and
// a link's target keeps its bytes and its mode.
#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "testing/test_rig.h"

namespace quillary {

namespace {

using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;

constexpr char kTargetBytes[] = "SOMEONE ELSE'S FILE\n";

// A file outside the program's reach that a link will point to: mode 0644.
void make_target(const std::string& path) {
  write_file_bytes(path, kTargetBytes);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

void expect_target_untouched(const std::string& path) {
  EXPECT_EQ(read_file_bytes(path), kTargetBytes);
  EXPECT_EQ(mode_of(path) & 0777, 0644u);
}

struct LinkedOpen {
  const char* name;
  // Opens path; returns the errno value and closes what it opened.
  int (*open)(PosixFileSystem& fs, const std::string& path);
};

int open_rw(PosixFileSystem& fs, const std::string& path) {
  int fd = -1;
  const int err = fs.open_rw(path, &fd);
  if (fd >= 0) fs.close(fd);
  return err;
}
int open_read(PosixFileSystem& fs, const std::string& path) {
  int fd = -1;
  const int err = fs.open_read(path, &fd);
  if (fd >= 0) fs.close(fd);
  return err;
}
int open_append(PosixFileSystem& fs, const std::string& path) {
  int fd = -1;
  const int err = fs.open_append(path, &fd);
  if (fd >= 0) fs.close(fd);
  return err;
}
int lock_exclusive(PosixFileSystem& fs, const std::string& path) {
  int fd = -1;
  const int err = fs.lock(path, true, &fd);
  if (fd >= 0) fs.close(fd);
  return err;
}
int lock_shared(PosixFileSystem& fs, const std::string& path) {
  int fd = -1;
  const int err = fs.lock(path, false, &fd);
  if (fd >= 0) fs.close(fd);
  return err;
}

const LinkedOpen kLinkedOpens[] = {
    {"DataFileOrJournal", open_rw},  {"Reader", open_read},
    {"PrinterFile", open_append},    {"LockForTheProgram", lock_exclusive},
    {"LockForAReader", lock_shared},
};

class LinkRefused : public ::testing::TestWithParam<LinkedOpen> {};

// A link to someone else's regular file is refused as ELOOP, a file error of the
// general kind (57), and the target keeps its bytes and mode.
TEST_P(LinkRefused, LinkToAFileLeavesTheTargetAlone) {
  TempDir dir;
  make_target("target");
  ASSERT_EQ(symlink("target", "QUILLR.DAT"), 0);
  PosixFileSystem fs;
  EXPECT_EQ(GetParam().open(fs, "QUILLR.DAT"), ELOOP);
  expect_target_untouched("target");
  EXPECT_TRUE(S_ISLNK(mode_of("QUILLR.DAT")));
  EXPECT_EQ(error_code_for_errno(ELOOP), error_code::kDeviceIo);
}

// A link to a name that does not exist yet is not a way to create a file there.
TEST_P(LinkRefused, DanglingLinkCreatesNothing) {
  TempDir dir;
  ASSERT_EQ(symlink("elsewhere", "QUILLR.DAT"), 0);
  PosixFileSystem fs;
  EXPECT_NE(GetParam().open(fs, "QUILLR.DAT"), 0);
  struct stat st {};
  EXPECT_NE(lstat("elsewhere", &st), 0);
}

INSTANTIATE_TEST_SUITE_P(Opens, LinkRefused, ::testing::ValuesIn(kLinkedOpens),
                         [](const ::testing::TestParamInfo<LinkedOpen>& info) {
                           return std::string(info.param.name);
                         });

TEST(PosixFileSystem, OpenForWritingTightensAWideFileToOwnerOnly) {
  TempDir dir;
  write_file_bytes("QUILLR.DAT", "RECORDS");
  ASSERT_EQ(chmod("QUILLR.DAT", 0666), 0);
  write_file_bytes("QUILLRX.IDX", "NODES");
  ASSERT_EQ(chmod("QUILLRX.IDX", 0640), 0);
  PosixFileSystem fs;
  EXPECT_EQ(open_read(fs, "QUILLRX.IDX"), 0);
  EXPECT_EQ(mode_of("QUILLRX.IDX") & 0777, 0640u);  // a reader changes nothing
  EXPECT_EQ(open_rw(fs, "QUILLR.DAT"), 0);
  EXPECT_EQ(open_rw(fs, "QUILLRX.IDX"), 0);
  EXPECT_EQ(open_rw(fs, "QUILLRTN.TRN"), 0);  // created
  for (const char* name : {"QUILLR.DAT", "QUILLRX.IDX", "QUILLRTN.TRN"}) {
    EXPECT_EQ(mode_of(name) & 0777, 0600u) << name;
  }
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), "RECORDS");
  EXPECT_EQ(read_file_bytes("QUILLRX.IDX"), "NODES");
}

// The printer file may be a link to a character device: that is how it reaches a port.
TEST(PosixFileSystem, PrinterFileMayLinkToACharacterDevice) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/null", "LPT1.PRN"), 0);
  PosixFileSystem fs;
  int fd = -1;
  ASSERT_EQ(fs.open_append("LPT1.PRN", &fd), 0);
  EXPECT_EQ(fs.append(fd, "PAGE\r\n", 6), 0);
  EXPECT_EQ(fs.close(fd), 0);
  // A link to a directory or to a link to a file is no device.
  ASSERT_EQ(mkdir("spool", 0700), 0);
  ASSERT_EQ(symlink("spool", "DIR.PRN"), 0);
  EXPECT_EQ(open_append(fs, "DIR.PRN"), ELOOP);
  make_target("target");
  ASSERT_EQ(symlink("target", "hop"), 0);
  ASSERT_EQ(symlink("hop", "HOP.PRN"), 0);
  EXPECT_EQ(open_append(fs, "HOP.PRN"), ELOOP);
  expect_target_untouched("target");
}

struct PlantedTemp {
  const char* name;
  std::function<void()> plant;  // puts something at QUILLNAM.DTA.new
};

class ReplaceOverPlantedTemp : public ::testing::TestWithParam<PlantedTemp> {};

// Whatever was left at the temporary name, the replace writes a new file of its own and
// renames it into place; a link there is removed, its target untouched.
TEST_P(ReplaceOverPlantedTemp, WritesANewFileAndLeavesTheTargetAlone) {
  TempDir dir;
  make_target("target");
  write_file_bytes("QUILLNAM.DTA", "OLD");
  GetParam().plant();
  PosixFileSystem fs;
  ASSERT_EQ(fs.replace_file("QUILLNAM.DTA", "NEW LINE\r\n"), 0);
  EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"), "NEW LINE\r\n");
  const mode_t mode = mode_of("QUILLNAM.DTA");
  EXPECT_TRUE(S_ISREG(mode));
  EXPECT_EQ(mode & 0777, 0600u);
  struct stat st {};
  EXPECT_NE(lstat("QUILLNAM.DTA.new", &st), 0);
  expect_target_untouched("target");
}

INSTANTIATE_TEST_SUITE_P(
    Temps, ReplaceOverPlantedTemp,
    ::testing::Values(
        PlantedTemp{"LinkToAFile", [] { ASSERT_EQ(symlink("target", "QUILLNAM.DTA.new"), 0); }},
        PlantedTemp{"DanglingLink", [] { ASSERT_EQ(symlink("nowhere", "QUILLNAM.DTA.new"), 0); }},
        PlantedTemp{"StaleFileOfOthers",
                    [] {
                      write_file_bytes("QUILLNAM.DTA.new", "HALF A LI");
                      ASSERT_EQ(chmod("QUILLNAM.DTA.new", 0666), 0);
                    }}),
    [](const ::testing::TestParamInfo<PlantedTemp>& info) { return std::string(info.param.name); });

// The replaced name itself may be a link: the rename puts the new file in the link's
// place and the target keeps its bytes.
TEST(PosixFileSystem, ReplaceOfALinkReplacesTheLinkNotItsTarget) {
  TempDir dir;
  make_target("target");
  ASSERT_EQ(symlink("target", "QUILLR.DRV"), 0);
  PosixFileSystem fs;
  ASSERT_EQ(fs.replace_file("QUILLR.DRV", "B:\r\n"), 0);
  EXPECT_TRUE(S_ISREG(mode_of("QUILLR.DRV")));
  EXPECT_EQ(read_file_bytes("QUILLR.DRV"), "B:\r\n");
  expect_target_untouched("target");
}

// Something at the temporary name that is not a file or a link is not removed: the
// replace fails and the file stays as it was.
TEST(PosixFileSystem, ReplaceFailsOverADirectoryAtTheTemporaryName) {
  TempDir dir;
  write_file_bytes("QUILLNAM.DTA", "OLD");
  ASSERT_EQ(mkdir("QUILLNAM.DTA.new", 0700), 0);
  PosixFileSystem fs;
  EXPECT_EQ(fs.replace_file("QUILLNAM.DTA", "NEW"), EEXIST);
  EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"), "OLD");
  EXPECT_TRUE(S_ISDIR(mode_of("QUILLNAM.DTA.new")));
}

// The tools write their output into a temporary file made new: a name already taken,
// by a stale file or by a link (dangling or not), is EEXIST, and nothing is created or
// written through it.
TEST(PosixFileSystem, CreateNewFileTakesOnlyAFreeName) {
  TempDir dir;
  make_target("target");
  write_file_bytes("stale.new", "HALF");
  ASSERT_EQ(symlink("target", "link.new"), 0);
  ASSERT_EQ(symlink("elsewhere", "dangling.new"), 0);
  PosixFileSystem fs;
  for (const char* name : {"stale.new", "link.new", "dangling.new"}) {
    int fd = -1;
    EXPECT_EQ(fs.create_new_file(name, &fd), EEXIST) << name;
    EXPECT_LT(fd, 0) << name;
  }
  EXPECT_EQ(read_file_bytes("stale.new"), "HALF");
  expect_target_untouched("target");
  struct stat st {};
  EXPECT_NE(lstat("elsewhere", &st), 0);

  int fd = -1;
  ASSERT_EQ(fs.create_new_file("out.new", &fd), 0);
  EXPECT_EQ(fs.pwrite(fd, "OUT", 3, 0), 0);
  EXPECT_EQ(fs.close(fd), 0);
  EXPECT_EQ(read_file_bytes("out.new"), "OUT");
  EXPECT_TRUE(S_ISREG(mode_of("out.new")));
  EXPECT_EQ(mode_of("out.new") & 0777, 0600u);
}

// A directory the program makes (the backup folder) is never one reached through a link:
// a link planted at its name, even to a directory, is ELOOP and the target stays empty.
TEST(PosixFileSystem, MakeDirectoryRefusesALinkAtItsName) {
  TempDir dir;
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  ASSERT_EQ(symlink("elsewhere", "BACKUP"), 0);
  write_file_bytes("plain", "x");
  PosixFileSystem fs;
  EXPECT_EQ(fs.make_directory("BACKUP"), ELOOP);
  EXPECT_EQ(fs.make_directory("plain"), ENOTDIR);
  ASSERT_EQ(mkdir("real", 0700), 0);
  EXPECT_EQ(fs.make_directory("real"), EEXIST);
  EXPECT_EQ(fs.make_directory("new"), 0);
  EXPECT_TRUE(S_ISDIR(mode_of("new")));
  EXPECT_EQ(mode_of("new") & 0777, 0700u);
  std::vector<std::string> names;
  ASSERT_EQ(fs.list_directory("elsewhere", &names), 0);
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace quillary
