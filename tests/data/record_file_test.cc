/*
 * These tests pin down how a record file turns a byte length into a record count, system errors
 * into numeric codes, and record numbers into byte offsets. The disk tests each build a TestRig
 * and open the file through its file system, then check either the thrown DeviceError or the raw
 * bytes left behind. The in-place test runs the same steps directly and through a Pager, so both
 * routes must leave identical contents.
 */
#include "data/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "data/pager.h"
#include "platform/errors.h"
#include "testing/fault_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::TestRig;

TEST(RecordFile, CountFromLength) {
  struct Case {
    off_t length;
    int record_length;
    int count;
  };
  // The expected counts are the quotient rounded half to even, with a floor of one: 42 / 84 is
  // 0.5, which rounds to 0 and is raised to 1, while 211 / 84 is just over 2.5 and gives 3.
  const Case cases[] = {
      {0, 84, 1},   {42, 84, 1},  {83, 84, 1},
      {84, 84, 1},  {168, 84, 2}, {126, 84, 2},  // 1.5 -> 2 (half to even)
      {210, 84, 2},                              // 2.5 -> 2
      {294, 84, 4},                              // 3.5 -> 4
      {211, 84, 3}, {186, 93, 2}, {30001L * 84, 84, 30001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_count_for_length(c.length, c.record_length), c.count) << c.length;
  }
}

TEST(RecordFile, ErrorsCarryTheProgramsCodes) {
  struct Case {
    int err;
    int code;
  };
  const Case cases[] = {{ENOSPC, 61}, {EDQUOT, 61}, {EFBIG, 61}, {ENXIO, 71},
                        {ENODEV, 71}, {EIO, 57},    {EACCES, 57}};
  for (const auto& c : cases) {
    TestRig rig;
    RecordFile f(rig.fs, 84);
    f.open("QUILLR.DAT");
    // Armed only after the open, so the fault is aimed at the record write inside the try.
    rig.fs.arm(FaultFileSystem::Op::kWrite, 1, c.err);
    uint8_t record[84] = {};
    try {
      f.write(2, record);
      ADD_FAILURE() << "no error for errno " << c.err;
    } catch (const DeviceError& e) {
      EXPECT_EQ(e.code, c.code) << "errno " << c.err;
    }
  }
}

// On a bare file and through the pager, a write in place leaves the bytes a write
// would, touches only the n bytes asked for, and refuses what a write refuses.
TEST(RecordFile, AWriteInPlaceLeavesWhatAWriteWould) {
  for (bool paged : {false, true}) {
    SCOPED_TRACE(paged ? "through the pager" : "bare file");
    TestRig rig;
    Pager pager(rig.fs);
    pager.set_durability(Pager::Durability::kNone);
    std::unique_ptr<RecordFile> f =
        paged ? std::make_unique<RecordFile>(pager, 84) : std::make_unique<RecordFile>(rig.fs, 84);
    f->open("QUILLR.DAT");
    uint8_t scratch[84];
    const uint8_t whole[84] = {'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C', 'C'};
    // Writing record 3 first leaves record 2 as a gap of zeros, so the in-place writes cover both
    // a blank record and one with data.
    f->write(3, whole);
    f->write_in_place(2, 20, scratch, [](uint8_t* at) { std::memset(at, 'A', 20); });
    f->write_in_place(3, 10, scratch, [](uint8_t* at) { std::memset(at, 'B', 10); });
    const auto fill = [](uint8_t* at) { std::memset(at, 'X', 84); };
    EXPECT_THROW(f->write_in_place(0, 84, scratch, fill), DeviceError);
    pager.commit();
    std::string expected(3 * 84, '\0');
    // Record n starts at (n - 1) * 84. In record 3 the ten B's cover ten of the twelve C's, and
    // the two left over prove that nothing past the requested length changed.
    expected.replace(84, 20, 20, 'A');
    expected.replace(2 * 84, 12, 12, 'C');
    expected.replace(2 * 84, 10, 10, 'B');
    EXPECT_EQ(testing::read_file_bytes("QUILLR.DAT"), expected);
    f->close();
    EXPECT_THROW(f->write_in_place(2, 84, scratch, fill), DeviceError);
  }
}

TEST(RecordFile, MissingDriveDirectoryIsDriveNotReady) {
  TestRig rig;
  RecordFile f(rig.fs, 84);
  try {
    f.open("B:QUILLR.DAT");
    FAIL();
  } catch (const DeviceError& e) {
    EXPECT_EQ(e.code, 71);
  }
  // The drive prefix maps to a directory of that letter, so creating it lets the same object open
  // after its failed attempt.
  ASSERT_EQ(mkdir("B", 0700), 0);
  f.open("B:QUILLR.DAT");
  EXPECT_TRUE(f.is_open());
  struct stat st {};
  ASSERT_EQ(stat("B/QUILLR.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quillary
