// Byte layouts of the master records, checked against bytes written down by hand from
// the record tables.
#include "data/master_file.h"

#include <gtest/gtest.h>

#include <string>

#include "data/payroll_files.h"
#include "data/record_bytes.h"
#include "platform/errors.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::k1000;
using testing::k76_5;
using testing::kMinus2;
using testing::kZero;
using testing::read_file_bytes;
using testing::TestRig;

TEST(MasterRecord, NameRecordBytes) {
  TestRig rig;
  State& s = rig.s;
  open_employees(s, s.store);
  EXPECT_EQ(s.master_count, 1);
  s.master.master_key = "007!";
  s.master.ssn = "123-45-6789";
  s.master.employee_name = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25: cut to 20
  s.master.employee_address = "ABC";
  s.master.employee_city_state_zip = "SPRINGFIELD IL";
  ASSERT_TRUE(take_master_record(s));
  EXPECT_EQ(s.master_recno, 2);
  write_name_record(s);
  close_master_files(s);

  const std::string expected_record = std::string("007!") + "123-45-6789" + "ABCDEFGHIJKLMNOPQRST" +
                                      "ABC" + std::string(17, ' ') + "SPRINGFIELD IL" +
                                      std::string(11, ' ') + "  ";
  ASSERT_EQ(expected_record.size(), 82u);
  const std::string file = read_file_bytes("QUILLR.DAT");
  // Record 1 is never written: the file system fills it with zeros.
  ASSERT_EQ(file.size(), 84u + 82u);
  EXPECT_EQ(file.substr(0, 84), std::string(84, '\0'));
  EXPECT_EQ(file.substr(84), expected_record);

  // Reading back keeps the trailing blanks and leaves the amounts alone.
  open_employees(s, s.store);
  EXPECT_EQ(s.master_count, 2);  // 166 bytes / 84 = 1.98 rounds to 2
  s.master.regular_pay = 5;
  s.master_recno = 2;
  read_name_record(s);
  EXPECT_EQ(s.master.employee_address, "ABC" + std::string(17, ' '));
  EXPECT_EQ(s.master.employee_name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(s.master.regular_pay, 5);
  close_master_files(s);
}

TEST(MasterRecord, QuarterRecordBytes) {
  TestRig rig;
  State& s = rig.s;
  open_employees(s, s.store);
  s.master.employee_name = "KEEP";
  s.master.master_key = "0071";
  clear_amounts(s.master);
  s.master.regular_pay = 1000;
  s.master.fica = 76.5;
  s.master.net_pay = -2;
  ASSERT_TRUE(take_master_record(s));
  write_quarter_record(s);
  close_master_files(s);
  const std::string expected = std::string("0071") + k1000 + kZero + k76_5 + kZero + kZero + kZero +
                               kZero + kZero + kZero + kMinus2;
  EXPECT_EQ(read_file_bytes("QUILLR.DAT").substr(84), expected);

  open_employees(s, s.store);
  s.master_recno = 2;
  clear_amounts(s.master);
  read_quarter_record(s);
  EXPECT_EQ(s.master.regular_pay, 1000);
  EXPECT_EQ(s.master.fica, 76.5);
  EXPECT_EQ(s.master.net_pay, -2);
  EXPECT_EQ(s.master.employee_name, "KEEP");
  // A record past the end is not a data record: a damaged file.
  s.master_recno = 50;
  EXPECT_THROW(read_quarter_record(s), DeviceError);
  close_master_files(s);
}

}  // namespace
}  // namespace quillary
