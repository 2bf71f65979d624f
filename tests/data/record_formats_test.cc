// Byte layouts of the master and transaction records, and the record-file layer, checked
// against bytes written down by hand from the record tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "data/master_file.h"
#include "data/record_file.h"
#include "data/transaction_file.h"
#include "platform/errors.h"
#include "testing/fault_file_system.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TestRig;
using testing::write_file_bytes;

// Little-endian IEEE 754 doubles written out by hand.
const std::string k1000 = std::string("\x00\x00\x00\x00\x00\x40\x8f\x40", 8);    // 1000.0
// The length 8 is passed because a string built from the literal alone would end at its first zero
// byte and come out empty.
const std::string k76_5 = std::string("\x00\x00\x00\x00\x00\x20\x53\x40", 8);    // 76.5
const std::string kMinus2 = std::string("\x00\x00\x00\x00\x00\x00\x00\xc0", 8);  // -2.0
const std::string kZero(8, '\0');

TEST(MasterRecord, NameRecordBytes) {
  TestRig rig;
  State& s = rig.s;
  open_master_files(s);
  // An empty file already counts as one record, so the first append gets number 2 and its bytes
  // start at offset 84.
  EXPECT_EQ(s.master_count, 1);
  s.master.master_key = "007!";
  s.master.ssn = "123-45-6789";
  s.master.employee_name = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25: cut to 20
  s.master.employee_address = "ABC";
  s.master.employee_city_state_zip = "SPRINGFIELD IL";
  append_master_record(s);
  EXPECT_EQ(s.master_recno, 2);
  write_name_record(s);
  close_master_files(s);

  const std::string expected_record = std::string("007!") + "123-45-6789" + "ABCDEFGHIJKLMNOPQRST" +
                                      "ABC" + std::string(17, ' ') + "SPRINGFIELD IL" +
                                      std::string(11, ' ') + "  ";
  // The widths are 4 for the key, 11 for the number, 20 for the name, 20 for the address, 25 for
  // the city line and 2 blanks: 82 of the 84 bytes of a record.
  ASSERT_EQ(expected_record.size(), 82u);
  const std::string file = read_file_bytes("QUILLR.DAT");
  // Record 1 is never written: the file system fills it with zeros.
  ASSERT_EQ(file.size(), 84u + 82u);
  EXPECT_EQ(file.substr(0, 84), std::string(84, '\0'));
  EXPECT_EQ(file.substr(84), expected_record);

  // Reading back keeps the trailing blanks and leaves the amounts alone.
  open_master_files(s);
  EXPECT_EQ(s.master_count, 2);  // 166 bytes / 84 = 1.98 rounds to 2
  // A value that is not in the file: finding it unchanged after the read shows that a name record
  // fills the text fields only.
  s.master.regular_pay = 5;
  s.master_recno = 2;
  read_name_record(s);
  EXPECT_EQ(s.master.employee_address, "ABC" + std::string(17, ' '));
  EXPECT_EQ(s.master.employee_name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(s.master.regular_pay, 5);
  close_master_files(s);
}

// A quarter record takes the same 84-byte slot as a name record but holds the key and ten doubles,
// 4 + 10 * 8 = 84. The employee name is not part of it, so KEEP has to survive both the write and
// the read.
TEST(MasterRecord, QuarterRecordBytes) {
  TestRig rig;
  State& s = rig.s;
  open_master_files(s);
  s.master.employee_name = "KEEP";
  s.master.master_key = "0071";
  clear_amounts(s.master);
  s.master.regular_pay = 1000;
  s.master.fica = 76.5;
  s.master.net_pay = -2;
  append_master_record(s);
  write_quarter_record(s);
  close_master_files(s);
  const std::string expected = std::string("0071") + k1000 + kZero + k76_5 + kZero + kZero + kZero +
                               kZero + kZero + kZero + kMinus2;
  EXPECT_EQ(read_file_bytes("QUILLR.DAT").substr(84), expected);

  open_master_files(s);
  s.master_recno = 2;
  // Zeroing the amounts first makes sure that the values checked below come from the file and are
  // not left over from the write.
  clear_amounts(s.master);
  read_quarter_record(s);
  EXPECT_EQ(s.master.regular_pay, 1000);
  EXPECT_EQ(s.master.fica, 76.5);
  EXPECT_EQ(s.master.net_pay, -2);
  EXPECT_EQ(s.master.employee_name, "KEEP");
  // A record past the end reads as zeros.
  s.master_recno = 50;
  read_quarter_record(s);
  // The key of such a record is four zero bytes, neither blanks nor an empty string.
  EXPECT_EQ(s.master.master_key, std::string(4, '\0'));
  EXPECT_EQ(s.master.regular_pay, 0);
  close_master_files(s);
}

TEST(RecordFile, CountFromLength) {
  struct Case {
    off_t length;
    int record_length;
    int count;
  };
  // The quotient is rounded to the nearest whole number, halves to the even one, and the count
  // does not fall below 1. So 211 / 84 = 2.51 gives 3, while 42 / 84 = 0.5 rounds to 0 and is
  // raised to 1.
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

// A transaction is the key (4), ten doubles (80), the posted flag (1) and the reference (6), which
// makes 91 bytes; 2 spare bytes fill it up to 93.
TEST(TransactionRecord, Bytes) {
  TestRig rig;
  State& s = rig.s;
  open_trans_file(s);
  EXPECT_EQ(s.trans_count, 1);
  s.trans = TransactionRecord{};
  s.trans.trans_key = "0072";
  s.trans.regular_pay = 1000;
  s.trans.deduction_3 = 76.5;
  s.trans.posted_flag = " ";
  s.trans.reference = "ABCDEFGH";  // 8: stored as its first 6
  // The count is raised before it serves as the record number: 1 becomes 2, so the new record lies
  // behind the unused first one.
  s.trans_recno = ++s.trans_count;
  write_transaction(s);
  close_trans_file(s);
  const std::string expected = std::string("0072") + k1000 + kZero + kZero + kZero + kZero + kZero +
                               kZero + kZero + k76_5 + kZero + " " + "ABCDEF";
  const std::string file = read_file_bytes("QUILLRTN.TRN");
  // The new record is written whole: its spare bytes are zero.
  ASSERT_EQ(file.size(), 93u + 93u);
  EXPECT_EQ(file.substr(93), expected + std::string(2, '\0'));

  open_trans_file(s);
  EXPECT_EQ(s.trans_count, 2);
  // Emptying the record in memory keeps the values of the write from passing for values that were
  // read.
  s.trans = TransactionRecord{};
  s.trans_recno = 2;
  read_transaction(s);
  EXPECT_EQ(s.trans.trans_key, "0072");
  EXPECT_EQ(s.trans.reference, "ABCDEF");
  EXPECT_EQ(s.trans.posted_flag, " ");
  EXPECT_EQ(s.trans.deduction_3, 76.5);

  // Rewriting a record leaves its spare bytes as they are.
  close_trans_file(s);
  std::string planted = read_file_bytes("QUILLRTN.TRN");
  // Offsets 91 and 92 of the second record, which starts at byte 93, are the spare bytes behind
  // the reference.
  planted[93 + 91] = 'S';
  planted[93 + 92] = 'P';
  write_file_bytes("QUILLRTN.TRN", planted);
  open_trans_file(s);
  s.trans_recno = 2;
  s.trans.posted_flag = "X";
  write_transaction(s);
  close_trans_file(s);
  const std::string rewritten = read_file_bytes("QUILLRTN.TRN");
  // The flag stands at offset 84, right behind the key and the ten amounts.
  EXPECT_EQ(rewritten.substr(93 + 84, 1), "X");
  EXPECT_EQ(rewritten.substr(93 + 91), "SP");
}

TEST(MasterFile, CapacityWarningAboveThirtyThousand) {
  TestRig rig;
  State& s = rig.s;
  write_file_bytes("QUILLR.DAT", std::string(30001L * 84, '\0'));
  // The key is queued before the open because the warning waits for one; the check of keys_left
  // below shows that it was taken.
  rig.keys.key("x");
  open_master_files(s);
  EXPECT_EQ(s.master_count, 30001);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_EQ(rig.text_at(20, 17, 38), "WARNING! FILE IS APPROACHING CAPACITY.");
  EXPECT_EQ(rig.text_at(21, 17, 45), "SEE INSTRUCTIONS.  Press any key to continue.");
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  close_master_files(s);
}

TEST(MasterFile, AdditionLimit) {
  TestRig rig;
  State& s = rig.s;
  write_file_bytes("QUILLR.DAT", std::string(31999L * 84, '\0'));
  rig.keys.key("x");  // the capacity warning
  open_master_files(s);
  // This append takes number 32000, the last one there is room for; the next one must be refused.
  append_master_record(s);
  EXPECT_EQ(s.master_recno, 32000);
  EXPECT_FALSE(master_file_has_room(s, 1));
  rig.keys.key("x");
  // The refusal adds three beeps to the one of the warning, closes both files and leaves by
  // exception, with the count still at 32000.
  EXPECT_THROW(append_master_record(s), BackToMenu);
  EXPECT_EQ(rig.keys.beep_count(), 1 + 3);
  EXPECT_EQ(rig.text_at(20, 18, 40), "FILE IS NOW TOO LARGE FOR NEW ADDITIONS!");
  EXPECT_FALSE(s.file1.is_open());
  EXPECT_FALSE(s.file3.is_open());
  EXPECT_EQ(s.master_count, 32000);
}

TEST(RecordFile, ErrorsCarryTheProgramsCodes) {
  struct Case {
    int err;
    int code;
  };
  const Case cases[] = {{ENOSPC, 61}, {EDQUOT, 61}, {EFBIG, 61}, {ENXIO, 71},
                        {ENODEV, 71}, {EIO, 57},    {EACCES, 57}};
  // Each case gets a rig of its own, so that no armed fault is left over from the case before.
  for (const auto& c : cases) {
    TestRig rig;
    RecordFile f(rig.fs, 84);
    f.open("QUILLR.DAT");
    rig.fs.arm(FaultFileSystem::Op::kWrite, 1, c.err);
    uint8_t record[84] = {};
    try {
      f.write(2, record);
      // ADD_FAILURE records the failure without throwing, so a write that wrongly succeeds does
      // not end up in the catch below.
      ADD_FAILURE() << "no error for errno " << c.err;
    } catch (const DeviceError& e) {
      EXPECT_EQ(e.code, c.code) << "errno " << c.err;
    }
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
  ASSERT_EQ(mkdir("B", 0700), 0);
  f.open("B:QUILLR.DAT");
  EXPECT_TRUE(f.is_open());
  struct stat st {};
  ASSERT_EQ(stat("B/QUILLR.DAT", &st), 0);
  // The new file can be read and written by its owner and by nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quillary
