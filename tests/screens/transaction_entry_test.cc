// Transaction entry, employee maintenance and transaction changes as an operator does
// them, checked on the screens, the sounds and the bytes of the data files.
#include "screens/transaction_entry.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "screens/employee_screens.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::TestRig;
using testing::write_file_bytes;

std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
// Doubles written out by hand (little-endian IEEE 754).
const std::string kZero(8, '\0');
const std::string k1000("\x00\x00\x00\x00\x00\x40\x8f\x40", 8);
const std::string k250("\x00\x00\x00\x00\x00\x40\x6f\x40", 8);
const std::string k750("\x00\x00\x00\x00\x00\x70\x87\x40", 8);
const std::string k76_5("\x00\x00\x00\x00\x00\x20\x53\x40", 8);
const std::string k923_5("\x00\x00\x00\x00\x00\xdc\x8c\x40", 8);

std::string pad(const std::string& s, size_t n) {
  std::string out = s;
  out.resize(n, ' ');
  return out;
}

// A name record as the new-employee screen writes it (82 bytes written).
std::string name_record(const std::string& key, const std::string& ssn, const std::string& name,
                        const std::string& address, const std::string& city) {
  return key + pad(ssn, 11) + pad(name, 20) + pad(address, 20) + pad(city, 25) + "  ";
}

std::string zero_quarter(const std::string& key) {
  return key + std::string(80, '\0');
}

void enter_quarter(HeadlessBackend& k, const char* q) {
  k.type(q);
  k.key(keys::kEnter);
}

// The new-employee screen's five answers.
void new_employee(HeadlessBackend& k, const char* ssn_digits, const char* name, const char* address,
                  const char* city, const char* answer = "Y") {
  for (const char* text : {ssn_digits, name, address, city, answer}) {
    k.type(text);
    k.key(keys::kEnter);
  }
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.s.trans = TransactionRecord{}; }
  template <typename Function>
  void run(Function function) {
    function(rig.s);
  }
  TestRig rig;
  HeadlessBackend& k = rig.keys;
};

TEST_F(EntryTest, NewEmployeeOnTheFlyAndOneTransaction) {
  enter_quarter(k, "1");
  k.type("7");
  k.key(keys::kEnter);
  new_employee(k, "123456789", "JOHN DOE", "1 ELM ST", "SPRINGFIELD IL");
  k.key(keys::kEnter);  // the selection now offers 007
  k.type("1000");       // regular pay, over "     0.00"
  k.key(keys::kTab);
  k.key(keys::kF10);
  k.key(keys::kEsc);  // back to the menu
  run(enter_transactions);
  EXPECT_EQ(k.keys_left(), 0u);

  // The unknown number sounded the 1350 Hz tone, then the new-employee screen its own.
  ASSERT_GE(k.sounds.size(), 2u);
  EXPECT_EQ(k.sounds[0], (SoundEvent{false, 1350, 1}));
  EXPECT_EQ(k.sounds[1], (SoundEvent{false, 1300, 0.8}));

  const std::string master = read_file_bytes("QUILLR.DAT");
  const std::string expected_name =
      name_record("007!", "123-45-6789", "JOHN DOE", "1 ELM ST", "SPRINGFIELD IL");
  ASSERT_EQ(master.size(), 6u * 84u);
  EXPECT_EQ(master.substr(0, 84), std::string(84, '\0'));
  EXPECT_EQ(master.substr(84, 82), expected_name);
  for (int q = 1; q <= 4; ++q) {
    EXPECT_EQ(master.substr(84 * (1 + q), 84), zero_quarter("007" + std::to_string(q))) << q;
  }

  const std::string trans = read_file_bytes("QUILLRTN.TRN");
  ASSERT_EQ(trans.size(), 93u + 93u);
  EXPECT_EQ(trans.substr(93), std::string("0071") + k1000 + kZero + kZero + kZero + kZero + kZero +
                                  kZero + kZero + kZero + k1000 + " " + "      " +
                                  std::string(2, '\0'));
  EXPECT_FALSE(rig.s.file1.is_open());
  EXPECT_FALSE(rig.s.file2.is_open());
  EXPECT_FALSE(rig.s.file3.is_open());
  EXPECT_TRUE(testing::data_files_consistent());
}

TEST_F(EntryTest, IndexBytesAfterTheFirstEmployee) {
  enter_quarter(k, "2");
  k.type("7");
  k.key(keys::kEnter);
  new_employee(k, "1", "A", "B", "C");
  k.key(keys::kEsc);
  run(enter_transactions);

  // Header: stamps, next_node 3, no free records, root 2, the signature, the creation date.
  std::string header = "12-22-2026" + std::string("10:30:00") + le16(3) + le16(0) +
                       std::string(6, '\0') + le16(2) + std::string(18, '\0') +
                       std::string(60, '\0') + "\xD6\xD7\xA8\xC9\xF2\xC5" + "12-22-2026" +
                       std::string(132, '\0');
  ASSERT_EQ(header.size(), 256u);
  // Root leaf: five keys, offsets 10, 16, 22, 28, 34 and the trailer at 40, first
  // pointer 0, the entries, a zero trailer and blanks to position 255.
  std::string leaf = std::string("\x05\x0a\x10\x16\x1c\x22\x28", 7) + le16(0) + "007!" + le16(2) +
                     "0071" + le16(3) + "0072" + le16(4) + "0073" + le16(5) + "0074" + le16(6) +
                     std::string(6, '\0');
  leaf += std::string(255 - leaf.size(), ' ');
  const std::string index = read_file_bytes("QUILLRX.IDX");
  ASSERT_GE(index.size(), 256u + 255u);
  EXPECT_EQ(index.substr(0, 256), header);
  EXPECT_EQ(index.substr(256, 255), leaf);
  EXPECT_TRUE(testing::data_files_consistent());
}

TEST_F(EntryTest, SelectionDefaultsAndBlanks) {
  enter_quarter(k, "1");
  k.key(keys::kEnter);  // three blanks at the first selection: beep
  k.key(keys::kCtrlD);  // empty: employee 000
  new_employee(k, "", "ZERO", "", "");
  k.key(keys::kEnter);  // the default is now 000
  k.key(keys::kF10);    // an all-zero transaction is stored too
  k.key(keys::kEnter);  // and again
  k.key(keys::kEsc);    // the form left with Esc stores nothing
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(k.beep_count(), 1);
  const std::string master = read_file_bytes("QUILLR.DAT");
  EXPECT_EQ(master.substr(84, 4), "000!");
  const std::string trans = read_file_bytes("QUILLRTN.TRN");
  ASSERT_EQ(trans.size(), 93u + 93u);
  EXPECT_EQ(trans.substr(93, 4), "0001");
}

TEST_F(EntryTest, QuarterPromptRefusesWrongQuarters) {
  for (const char* q : {"0", "5", "", "9"}) enter_quarter(k, q);
  enter_quarter(k, "4");
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.beep_count(), 4);
  EXPECT_EQ(rig.s.forms.current_quarter, "4");
}

TEST_F(EntryTest, EndingKeysOfTheForm) {
  // Esc, F4, F6 and F8 store nothing; F10 and Enter on the last field store.
  enter_quarter(k, "3");
  k.type("1");
  k.key(keys::kEnter);
  new_employee(k, "", "ONE", "", "");
  for (const auto& key : {keys::kEsc, keys::kF4, keys::kF6, keys::kF8}) {
    k.key(keys::kEnter);
    k.type("5");
    k.key(key);
  }
  k.key(keys::kEnter);
  k.key(keys::kF10);
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(read_file_bytes("QUILLRTN.TRN").size(), 93u + 93u);
}

TEST_F(EntryTest, NoAnswerOnTheNewEmployeeScreen) {
  enter_quarter(k, "1");
  k.type("5");
  k.key(keys::kEnter);
  // An empty answer redraws the screen with empty fields; "N" drops the employee.
  new_employee(k, "1", "X", "", "", "");
  new_employee(k, "1", "X", "", "", "N");
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.beep_count(), 1);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), "");
}

TEST_F(EntryTest, FullTransactionFileRefusesTheEntry) {
  // A file that already holds record 32767 takes no further transaction.
  write_file_bytes("QUILLRTN.TRN", std::string(32767L * 93, '\0'));
  enter_quarter(k, "1");
  k.type("1");
  k.key(keys::kEnter);
  new_employee(k, "", "ONE", "", "");
  k.key(keys::kEnter);
  k.key(keys::kF10);
  k.key("x");  // the message
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(read_file_bytes("QUILLRTN.TRN").size(), 32767u * 93u);
  EXPECT_EQ(k.beep_count(), 1);
}

TEST_F(EntryTest, MasterFileWithoutRoomForFiveRecords) {
  write_file_bytes("QUILLR.DAT", std::string(31996L * 84, '\0'));
  enter_quarter(k, "x");  // the capacity warning at opening
  enter_quarter(k, "1");
  k.type("9");
  k.key(keys::kEnter);
  new_employee(k, "", "NINE", "", "");
  k.key("x");  // the too-large message
  EXPECT_THROW(run(enter_transactions), BackToMenu);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT").size(), 31996u * 84u);
  EXPECT_EQ(rig.text_at(20, 18, 40), "FILE IS NOW TOO LARGE FOR NEW ADDITIONS!");
  EXPECT_FALSE(rig.s.file1.is_open());
  EXPECT_FALSE(rig.s.file2.is_open());
}

// Two employees with one transaction each, for the change tests.
void two_transactions(HeadlessBackend& k) {
  enter_quarter(k, "1");
  k.type("1");
  k.key(keys::kEnter);
  new_employee(k, "", "ONE", "", "");
  k.key(keys::kEnter);
  k.type("1000");
  k.key(keys::kTab);
  k.key(keys::kF10);
  k.type("2");
  k.key(keys::kEnter);
  new_employee(k, "", "TWO", "", "");
  k.key(keys::kEnter);
  k.type("250");
  k.key(keys::kTab);
  k.key(keys::kF10);
  k.key(keys::kEsc);
}

TEST_F(EntryTest, ChangeAndDeleteTransactions) {
  two_transactions(k);
  run(enter_transactions);
  ASSERT_EQ(k.keys_left(), 0u);

  // 0 and 3 are wrong; 1 opens the first transaction: FICA 76.50, then F10.
  for (const char* wrong : {"0", "3", "A"}) {
    k.type(wrong);
    k.key(keys::kEnter);
    k.key("x");
  }
  k.type("1");
  k.key(keys::kEnter);
  k.key(keys::kTab);  // past regular pay (field 3 of the change form)
  k.key(keys::kTab);  // past premium pay
  k.type("76.50");    // "." before the point moves the typed digits in front of it
  k.key(keys::kTab);
  k.key(keys::kF10);
  // Transaction 2: F4 and "y" deletes it; typing 2 again is then wrong.
  k.type("2");
  k.key(keys::kEnter);
  k.key(keys::kF4);
  k.type("y");
  k.type("2");
  k.key(keys::kEnter);
  k.key("x");
  k.key(keys::kEsc);
  run(change_transactions);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(k.beep_count(), 3 + 1 + 1);

  const std::string trans = read_file_bytes("QUILLRTN.TRN");
  ASSERT_EQ(trans.size(), 3u * 93u);
  EXPECT_EQ(trans.substr(93, 91), std::string("0011") + k1000 + kZero + k76_5 + kZero + kZero +
                                      kZero + kZero + kZero + kZero + k923_5 + " " + "      ");
  EXPECT_EQ(trans.substr(186, 91), std::string("0021") + k250 + kZero + kZero + kZero + kZero +
                                       kZero + kZero + kZero + kZero + k250 + "X" + "      ");
}

TEST_F(EntryTest, ChangeScreenWithoutTransactions) {
  k.type("1");
  k.key(keys::kEnter);
  EXPECT_THROW(run(change_transactions), OutOfKeys);  // stopped at the message
  EXPECT_EQ(rig.text_at(16, 29, 24), "INCORRECT RECORD NUMBER!");
  EXPECT_EQ(rig.con.attr_at(16, 29), 0x04);
  EXPECT_EQ(rig.text_at(17, 20, 28), "Press any key to continue...");
}

TEST_F(EntryTest, ChangeAndDeleteEmployees) {
  two_transactions(k);
  run(enter_transactions);
  // Choice 5: an unknown number, then employee 1: a new address, saved.
  k.type("9");
  k.key(keys::kEnter);
  k.key("x");
  k.type("1");
  k.key(keys::kEnter);
  k.key(keys::kEnter);  // ssn
  k.key(keys::kEnter);  // name
  k.key(keys::kCtrlD);  // address: emptied, then typed anew below
  k.key(keys::kUp);
  k.type("9 OAK AVE");
  k.key(keys::kEnter);
  k.key(keys::kEnter);  // city
  k.type("Y");
  k.key(keys::kEnter);
  // Employee 2: "D", a key that is not "Y" (back to the change screen), "D" and "Y".
  k.type("2");
  k.key(keys::kEnter);
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  k.type("D");
  k.key(keys::kEnter);
  k.type("n");
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  k.type("D");
  k.key(keys::kEnter);
  k.type("Y");
  // Employee 2 is gone.
  k.type("2");
  k.key(keys::kEnter);
  k.key("x");
  k.key(keys::kEsc);
  run(change_employees);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(k.beep_count(), 1 + 1 + 1 + 1);  // not found twice, two delete questions

  open_master_files(rig.s);
  for (const char* key : {"002!", "0021", "0022", "0023", "0024"}) {
    rig.s.index.search_key = key;
    rig.s.index.index_command = "G";
    rig.s.index.index_request();
    EXPECT_EQ(rig.s.index.index_found, 0) << key;
  }
  close_master_files(rig.s);
  EXPECT_TRUE(testing::data_files_consistent());

  const std::string master = read_file_bytes("QUILLR.DAT");
  EXPECT_EQ(master.substr(84, 82), name_record("001!", "", "ONE", "9 OAK AVE", ""));
  // The deleted employee's records stay in the file.
  EXPECT_EQ(master.substr(84 * 6, 4), "002!");
}

TEST_F(EntryTest, EscOnTheFirstPressOfTheChangeScreen) {
  two_transactions(k);
  run(enter_transactions);
  k.type("1");
  k.key(keys::kEnter);
  k.key(keys::kEsc);  // still allowed from the selection: ends the fields, empty answer
  k.key(keys::kEsc);  // now ignored
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  k.type("N");  // shows the employee again
  k.key(keys::kEnter);
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  k.type("Y");
  k.key(keys::kEnter);
  // Back at the selection Esc is allowed again.
  k.key(keys::kEsc);
  run(change_employees);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(k.beep_count(), 1);
}

// The screens as they stand while their first prompt waits.
struct ScreenText {
  int row, column;
  std::string text;
  uint8_t attr;
};

void expect_screen(const TestRig& rig, const std::vector<ScreenText>& texts) {
  for (const auto& t : texts) {
    EXPECT_EQ(rig.text_at(t.row, t.column, static_cast<int>(t.text.size())), t.text)
        << "row " << t.row << " column " << t.column;
    EXPECT_EQ(rig.con.attr_at(t.row, t.column), t.attr) << t.text;
  }
}

const std::string kDoubleTop = std::string(1, '\xC9');

TEST_F(EntryTest, SelectionAndNewEmployeeScreens) {
  enter_quarter(k, "1");
  EXPECT_THROW(run(enter_transactions), OutOfKeys);
  expect_screen(rig, {{7, 28, "EMPLOYEE  SELECTION", 0x06},
                      {12, 30, "  ESC = MENU   ", 0x02},
                      {14, 29, "Employee No.", 0x02},
                      {6, 25, kDoubleTop, 0x02},
                      {11, 20, kDoubleTop, 0x02}});
  close_all_files(rig.s);

  TestRig other;
  enter_quarter(other.keys, "1");
  other.keys.type("42");
  other.keys.key(keys::kEnter);
  other.keys.type("123");
  EXPECT_THROW(enter_transactions(other.s), OutOfKeys);
  expect_screen(other, {{4, 29, "EMPLOYEE MASTER FILE", 0x06},
                        {3, 22, kDoubleTop, 0x02},
                        {7, 14, kDoubleTop, 0x02},
                        {8, 31, "EMPLOYEE NO. 042", 0x02},
                        {9, 17, std::string(44, '_'), 0x02},
                        {10, 17, "Social Security No.", 0x02},
                        {12, 17, "Name", 0x02},
                        {13, 17, "Address", 0x02},
                        {14, 17, "City-State-Zip", 0x02},
                        {15, 17, std::string(44, '_'), 0x02},
                        {16, 31, "Process?  (Y/N)", 0x02},
                        // The dash after the third digit came by itself.
                        {10, 40, "123-", 0x0F},
                        {10, 44, "  -    ", 0x70}});
  EXPECT_EQ(other.con.cursor().column, 44);
  close_all_files(other.s);
}

TEST_F(EntryTest, ChangeSelectionAndChangeScreen) {
  two_transactions(k);
  run(enter_transactions);
  k.type("1");
  k.key(keys::kEnter);
  EXPECT_THROW(run(change_employees), OutOfKeys);
  expect_screen(rig, {{4, 28, "EMPLOYEE MASTER CHANGES", 0x02},
                      {3, 22, kDoubleTop, 0x06},
                      {7, 14, kDoubleTop, 0x06},
                      {8, 31, "EMPLOYEE NO. 001", 0x06},
                      {16, 27, "Process?  (Y/N/Delete)", 0x06},
                      // The first field offers the stored (empty) number.
                      {10, 40, std::string(11, ' '), 0x70}});
  close_all_files(rig.s);

  TestRig other;
  EXPECT_THROW(change_employees(other.s), OutOfKeys);
  expect_screen(other, {{7, 28, "EMPLOYEE  SELECTION", 0x06}, {12, 30, "   ESC = MENU  ", 0x02}});
  close_all_files(other.s);

  TestRig third;
  EXPECT_THROW(change_transactions(third.s), OutOfKeys);
  expect_screen(third, {{7, 29, "PAYROLL TRANSACTIONS", 0x02},
                        {9, 30, "CHANGES/DELETIONS", 0x02},
                        {11, 30, "[   ESC = QUIT   ]", 0x06},
                        {13, 31, "Record No. ", 0x06},
                        {6, 26, kDoubleTop, 0x06},
                        {12, 26, kDoubleTop, 0x06}});
  close_all_files(third.s);
}

TEST(EmployeeNumber, Padding) {
  const char* cases[][2] = {
      {"", "000"}, {"7", "007"}, {"05", "005"}, {"1A", "01A"}, {"ABC", "ABC"}};
  for (const auto& c : cases) EXPECT_EQ(pad_employee_number(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace quillary
