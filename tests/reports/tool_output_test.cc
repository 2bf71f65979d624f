// The tools' output rules on the real file system: the names and the files an output
// may never be, what --force allows and what it does not, and the write under a
// temporary name: made new, a stale one reported and left alone, a failure before the
// rename leaving the old file as it was, a directory that cannot be synced after it a
// warning only.
#include "reports/tool_output.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/fault_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A working directory with the program's journal, a data directory, the printer file
// a PDF is made from, an earlier PDF, someone's notes, and names that reach them.
class OutputRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir("data", 0700), 0);
    write_file_bytes("data/QUILLR.DAT", "MASTER");
    write_file_bytes("QUILLR.JNL", "JOURNAL");
    write_file_bytes("in.prn", "PRINTED\r\n");
    write_file_bytes("earlier.pdf", "%PDF-1.3\n...");
    write_file_bytes("notes.txt", "NOTES");
    ASSERT_EQ(::link("in.prn", "hard_in.pdf"), 0);
    ASSERT_EQ(::link("QUILLR.JNL", "hard_journal.pdf"), 0);
    ASSERT_EQ(::symlink("data/QUILLR.DAT", "link_master.pdf"), 0);
    ASSERT_EQ(::symlink("earlier.pdf", "link_earlier.pdf"), 0);
    ASSERT_EQ(::symlink("nowhere", "dangling.pdf"), 0);
    ASSERT_EQ(::mkdir("dir.pdf", 0700), 0);
    ASSERT_EQ(::mkfifo("fifo.pdf", 0600), 0);
  }

  std::string refusal(const std::string& path, bool force) {
    OutputRule rule;
    rule.inputs = {"in.prn", "data/QUILLR.DAT"};
    rule.own_beginnings = {"%PDF-"};
    rule.own_kind = "a PDF";
    rule.force = force;
    return output_refusal(fs_, path, rule);
  }

  TempDir dir_;
  PosixFileSystem fs_;
};

TEST_F(OutputRefusal, NamesAndFilesThatAreNeverAnOutput) {
  const std::string kName = ": the name of one of the program's files; choose another name";
  const std::string kNotOwn =
      ": already there and not a PDF; remove it or give --force to replace it";
  struct Case {
    std::string path;
    bool force;
    std::string refusal;  // empty: may be written
  };
  const Case cases[] = {
      {"new.pdf", false, ""},
      {"nodir/new.pdf", false, ""},  // the write says why it cannot
      // The program's names, there or not, in any directory and any case.
      {"QUILLR.DAT", true, "QUILLR.DAT" + kName},
      {"data/quillr.dat", true, "data/quillr.dat" + kName},
      {"sub/Lpt1.Prn", true, "sub/Lpt1.Prn" + kName},
      {"QUILLR.LOG", true, "QUILLR.LOG" + kName},
      {"QUILLR.WAL", true, "QUILLR.WAL" + kName},
      {"QUILLR.DRV", true, "QUILLR.DRV" + kName},
      {"QUILLR.LCK", true, "QUILLR.LCK" + kName},
      {"QUILLR.DAT.pdf", false, ""},
      // The same file as an input or as one of the program's files beside it, even forced.
      {"hard_in.pdf", true,
       "hard_in.pdf: the same file as in.prn, which the tool reads; choose another name"},
      {"link_master.pdf", true,
       "link_master.pdf: the same file as data/QUILLR.DAT, which the tool reads; choose another "
       "name"},
      {"hard_journal.pdf", true,
       "hard_journal.pdf: the same file as ./QUILLR.JNL, one of the program's files; choose "
       "another name"},
      // What is no file to replace, even forced.
      {"dir.pdf", true, "dir.pdf: is a directory"},
      {"fifo.pdf", true, "fifo.pdf: not a regular file; choose another name"},
      // A file the tool wrote is replaced; anything else only when forced (a link is
      // replaced then, never written through).
      {"earlier.pdf", false, ""},
      {"notes.txt", false, "notes.txt" + kNotOwn},
      {"notes.txt", true, ""},
      {"link_earlier.pdf", false, "link_earlier.pdf" + kNotOwn},
      {"link_earlier.pdf", true, ""},
      {"dangling.pdf", false, "dangling.pdf" + kNotOwn},
      {"dangling.pdf", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.path, c.force), c.refusal) << c.path << (c.force ? " --force" : "");
  }
  EXPECT_EQ(read_file_bytes("data/QUILLR.DAT"), "MASTER");
  EXPECT_EQ(read_file_bytes("notes.txt"), "NOTES");
}

TEST(WriteOutput, WritesAWholeNewFileOwnerOnlyOverTheOldOne) {
  TempDir dir;
  PosixFileSystem fs;
  write_file_bytes("out.pdf", "OLD");
  ASSERT_EQ(::chmod("out.pdf", 0644), 0);
  const OutputWrite w = write_output(fs, "out.pdf", "%PDF-NEW");
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.message, "");
  EXPECT_EQ(read_file_bytes("out.pdf"), "%PDF-NEW");
  struct stat st {};
  ASSERT_EQ(::stat("out.pdf", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(exists("out.pdf.new"));
}

// Whatever holds the temporary name (a stale file, a link) is named and left as it is,
// and the output keeps its old bytes.
TEST(WriteOutput, ATemporaryFileInTheWayIsReportedNotRemoved) {
  TempDir dir;
  PosixFileSystem fs;
  struct Case {
    const char* name;
    void (*plant)();
  };
  const Case cases[] = {
      {"stale file", [] { write_file_bytes("out.pdf.new", "HALF A PD"); }},
      {"dangling link", [] { ASSERT_EQ(::symlink("elsewhere", "out.pdf.new"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_bytes("out.pdf", "OLD");
    c.plant();
    const OutputWrite w = write_output(fs, "out.pdf", "%PDF-NEW");
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.message,
              "out.pdf.new: already there (left by a run that did not finish, or another run's); "
              "remove it, then try again");
    EXPECT_EQ(read_file_bytes("out.pdf"), "OLD");
    EXPECT_TRUE(exists("out.pdf.new"));
    EXPECT_FALSE(exists("elsewhere"));
    ASSERT_EQ(::unlink("out.pdf.new"), 0);
  }
}

// A failure up to the rename leaves the old output and no temporary file; once the
// rename is done, the directory's sync failing is a warning.
TEST(WriteOutput, Failures) {
  struct Case {
    const char* name;
    FaultFileSystem::Op op;
    long nth;
    int err;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"create", FaultFileSystem::Op::kOpen, 1, EACCES, 1,
       "cannot write out.pdf: Permission denied"},
      {"full disk", FaultFileSystem::Op::kWrite, 1, ENOSPC, 1,
       "cannot write out.pdf: No space left on device"},
      {"file sync", FaultFileSystem::Op::kSync, 1, EIO, 1,
       "cannot write out.pdf: Input/output error"},
      {"rename", FaultFileSystem::Op::kDirectory, 1, EXDEV, 1,
       "cannot write out.pdf: Invalid cross-device link"},
      {"directory sync", FaultFileSystem::Op::kSync, 2, EIO, 0,
       "warning: out.pdf is written, but its directory could not be made durable "
       "(Input/output error): a power loss now may lose it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PosixFileSystem posix;
    FaultFileSystem fs(posix);
    write_file_bytes("out.pdf", "OLD");
    fs.arm(c.op, c.nth, c.err);
    const OutputWrite w = write_output(fs, "out.pdf", "%PDF-NEW");
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.message, c.message);
    EXPECT_EQ(read_file_bytes("out.pdf"), c.status == 0 ? "%PDF-NEW" : "OLD");
    EXPECT_FALSE(exists("out.pdf.new"));
  }
}

}  // namespace
}  // namespace quillary
