// Byte layout of the transaction records, checked against bytes written down by hand
// from the record table.
#include "data/transaction_file.h"

#include <gtest/gtest.h>

#include <string>

#include "data/payroll_files.h"
#include "data/record_bytes.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::k1000;
using testing::k76_5;
using testing::kZero;
using testing::read_file_bytes;
using testing::TestRig;
using testing::write_file_bytes;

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
  planted[93 + 91] = 'S';
  planted[93 + 92] = 'P';
  write_file_bytes("QUILLRTN.TRN", planted);
  open_trans_file(s);
  s.trans_recno = 2;
  s.trans.posted_flag = "X";
  write_transaction(s);
  close_trans_file(s);
  const std::string rewritten = read_file_bytes("QUILLRTN.TRN");
  EXPECT_EQ(rewritten.substr(93 + 84, 1), "X");
  EXPECT_EQ(rewritten.substr(93 + 91), "SP");
}

}  // namespace
}  // namespace quillary
