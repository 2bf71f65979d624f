// Transaction entry and transaction changes as an operator does them, checked on the
// screens, the sounds and the bytes of the data files.
#include "screens/transaction_entry.h"

#include <gtest/gtest.h>

#include "forms/form_test_support.h"
#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;
using testing::write_file_bytes;

// The low byte comes first: 3 gives 03 00, and 32767 would give ff 7f. The braces build the string
// from two characters, so a zero byte counts like any other and the result is two bytes long
// whatever the value.
std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
// Doubles written out by hand (little-endian IEEE 754).
const std::string kZero(8, '\0');
// The length 8 must be given, because the literal starts with zero bytes and a string built from
// the bare pointer would be empty. Worked through: 1000 = 1.953125 * 2^9, so the exponent field is
// 1023 + 9 = 0x408 and the fraction is 0xf4, which gives 40 8f 40 followed by zeros, stored here
// in reverse.
const std::string k1000("\x00\x00\x00\x00\x00\x40\x8f\x40", 8);
const std::string k250("\x00\x00\x00\x00\x00\x40\x6f\x40", 8);
const std::string k750("\x00\x00\x00\x00\x00\x70\x87\x40", 8);
// 76.5 = 1.1953125 * 2^6. It is the FICA amount typed in the change test.
const std::string k76_5("\x00\x00\x00\x00\x00\x20\x53\x40", 8);
// 923.5 is the net pay expected there: 1000 - 76.5.
const std::string k923_5("\x00\x00\x00\x00\x00\xdc\x8c\x40", 8);

// Fills with blanks on the right up to n characters. resize also cuts, so a text longer than its
// field would lose its end instead of shifting the fields after it.
std::string pad(const std::string& s, size_t n) {
  std::string out = s;
  out.resize(n, ' ');
  return out;
}

// A name record as the new-employee screen writes it (82 bytes written).
std::string name_record(const std::string& key, const std::string& ssn, const std::string& name,
                        const std::string& address, const std::string& city) {
  // The widths add up to 4 + 11 + 20 + 20 + 25 + 2 = 82, given a key of four characters. A record
  // slot in the master file is 84 bytes, so callers compare the first 82 and leave the last two
  // alone.
  return key + pad(ssn, 11) + pad(name, 20) + pad(address, 20) + pad(city, 25) + "  ";
}

// A quarter's record before anything is posted to it: the three employee digits and the quarter
// digit, then 80 zero bytes, which fills the 84-byte slot exactly.
std::string zero_quarter(const std::string& key) {
  return key + std::string(80, '\0');
}

// Only queues keys; nothing is read until the screen function runs. The tests therefore write the
// whole script first and run the screen afterwards.
void enter_quarter(HeadlessBackend& k, const char* q) {
  k.type(q);
  k.key(keys::kEnter);
}

// The new-employee screen's five answers.
void new_employee(HeadlessBackend& k, const char* ssn_digits, const char* name, const char* address,
                  const char* city, const char* answer = "Y") {
  // The order of this list is the order of the prompts, and each text needs its own Enter. An
  // empty text queues just the Enter and leaves that field blank. The social security digits are
  // typed without dashes; the screen puts them in, so 123456789 is stored as 123-45-6789.
  for (const char* text : {ssn_digits, name, address, city, answer}) {
    k.type(text);
    k.key(keys::kEnter);
  }
}

// The colour pictures: g green, b brown, c cyan, r red, W black on white (the field being
// edited), w bright white and y yellow (the form's key names and title).
std::string colours_of(const TestRig& rig) {
  // The shift binds tighter than the bar, so light grey lands in the background half of the
  // attribute and black in the foreground half. Text in a colour without a letter here appears as
  // a blank in the pictures, as the line "Press any key to continue..." does.
  return screen_colours(rig.con, {{'g', kGreen},
                                  {'b', kBrown},
                                  {'c', kCyan},
                                  {'r', kRed},
                                  {'W', kBlack | kLightGrey << 4},
                                  {'w', kWhite},
                                  {'y', kYellow}});
}

// Common ground of the tests: queue the operator's keys on k, run a screen function, then check
// sounds, screen and files. A script that ends at a prompt makes the run throw OutOfKeys, which
// freezes the screen at that prompt for comparison. GoogleTest builds a new fixture for each test,
// so keys and beep counts do not carry over from one test to the next.
class EntryTest : public ::testing::Test {
 protected:
  // Clears the transaction being edited before each test, so that the amounts on the form and in
  // the file come from the test's own keys.
  void SetUp() override { rig.s.trans = TransactionRecord{}; }
  // Takes any callable that accepts the session and its store, so entry and changes go through the
  // same call. Exceptions pass through it, which the EXPECT_THROW checks rely on.
  template <typename Function>
  void run(Function function) {
    function(rig.s, rig.s.store);
  }
  TestRig rig;
  // A short name for the rig's own keyboard, not a second one. It is declared after rig because
  // members are initialised in order of declaration.
  HeadlessBackend& k = rig.keys;
};

// The longest path through entry: a number not on file leads to the new-employee screen, its
// answers lead back to the selection with that number offered, and Enter then opens the form. One
// transaction is stored before Esc leaves.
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
  // Nothing left over means that the run asked for exactly the keys scripted. A prompt that was
  // skipped would leave keys here, and an extra one would have thrown OutOfKeys.
  EXPECT_EQ(k.keys_left(), 0u);

  // The unknown number sounded the 1350 Hz tone, then the new-employee screen its own.
  ASSERT_GE(k.sounds.size(), 2u);
  EXPECT_EQ(k.sounds[0], (SoundEvent{false, 1350, 1}));
  EXPECT_EQ(k.sounds[1], (SoundEvent{false, 1300, 0.8}));

  const std::string master = read_file_bytes("QUILLR.DAT");
  const std::string expected_name =
      name_record("007!", "123-45-6789", "JOHN DOE", "1 ELM ST", "SPRINGFIELD IL");
  // Six slots: a leading record of zeros, the name record and four quarter records. An employee
  // thus takes five records in the master file.
  ASSERT_EQ(master.size(), 6u * 84u);
  EXPECT_EQ(master.substr(0, 84), std::string(84, '\0'));
  EXPECT_EQ(master.substr(84, 82), expected_name);
  // Quarter q of this employee sits in slot 1 + q counted from zero, so quarter 1 starts at byte
  // 168 and quarter 4 at byte 420.
  for (int q = 1; q <= 4; ++q) {
    EXPECT_EQ(master.substr(84 * (1 + q), 84), zero_quarter("007" + std::to_string(q))) << q;
  }

  const std::string trans = read_file_bytes("QUILLRTN.TRN");
  // One leading record and one transaction. Transaction n starts at byte 93 * n, so number 1 is
  // found at 93.
  ASSERT_EQ(trans.size(), 93u + 93u);
  // The layout adds up to 93: a key of 4 (employee 007, quarter 1), ten doubles making 80, one
  // status character, six for the reference and two zero bytes. The first double is regular pay
  // and the last is net pay, equal here because nothing is deducted.
  EXPECT_EQ(trans.substr(93), std::string("0071") + k1000 + kZero + kZero + kZero + kZero + kZero +
                                  kZero + kZero + kZero + k1000 + " " + "      " +
                                  std::string(2, '\0'));
  // Leaving with Esc must close the files, since the other menu choices open them again for
  // themselves.
  EXPECT_FALSE(rig.s.index_file.is_open());
  EXPECT_FALSE(rig.s.trans_file.is_open());
  EXPECT_FALSE(rig.s.master_file.is_open());
  EXPECT_TRUE(testing::data_files_consistent());
}

// Pins the index file byte for byte after one employee has been added and no transaction entered.
// Esc at the selection ends the run, so the five keys come from the new-employee screen alone.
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
  // Checks the test's own arithmetic before it is used: 10 + 8 + 2 + 2 + 6 + 2 + 18 + 60 + 6 + 10
  // + 132 = 256. The stamps are fixed texts, so the comparison depends on the rig's clock standing
  // at that moment.
  ASSERT_EQ(header.size(), 256u);
  // Root leaf: five keys, offsets 10, 16, 22, 28, 34 and the trailer at 40, first
  // pointer 0, the entries, a zero trailer and blanks to position 255.
  std::string leaf = std::string("\x05\x0a\x10\x16\x1c\x22\x28", 7) + le16(0) + "007!" + le16(2) +
                     "0071" + le16(3) + "0072" + le16(4) + "0073" + le16(5) + "0074" + le16(6) +
                     std::string(6, '\0');
  // The offsets count from one. Seven bytes of count and offsets plus a two-byte pointer make
  // nine, so the first entry is at 10, and each entry of four key bytes and a two-byte record
  // number moves the next one on by 6. With the trailer 45 bytes are used and 210 blanks follow.
  // The name key comes first because '!' sorts before the digits. Record numbers count from one
  // too: number 2 is the slot at byte 84 of the master file.
  leaf += std::string(255 - leaf.size(), ' ');
  const std::string index = read_file_bytes("QUILLRX.IDX");
  // The file may be longer than this. Only the header and the 255 defined bytes of the root are
  // compared; the byte after them is left open.
  ASSERT_GE(index.size(), 256u + 255u);
  EXPECT_EQ(index.substr(0, 256), header);
  EXPECT_EQ(index.substr(256, 255), leaf);
  EXPECT_TRUE(testing::data_files_consistent());
}

// Employee 000 is a valid number, but three blanks are not. The two ways of leaving the selection
// without typing a digit therefore have to give different results.
TEST_F(EntryTest, SelectionDefaultsAndBlanks) {
  enter_quarter(k, "1");
  k.key(keys::kEnter);  // three blanks at the first selection: beep
  // No Enter is queued after Ctrl-D, so the next key already belongs to the new-employee screen.
  k.key(keys::kCtrlD);  // empty: employee 000
  new_employee(k, "", "ZERO", "", "");
  k.key(keys::kEnter);  // the default is now 000
  k.key(keys::kF10);    // an all-zero transaction is stored too
  k.key(keys::kEnter);  // and again
  k.key(keys::kEsc);    // the form left with Esc stores nothing
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.keys_left(), 0u);
  // The one beep is for the blanks. The tones for the unknown number and the new-employee screen
  // are recorded as sounds but do not count as beeps.
  EXPECT_EQ(k.beep_count(), 1);
  const std::string master = read_file_bytes("QUILLR.DAT");
  EXPECT_EQ(master.substr(84, 4), "000!");
  const std::string trans = read_file_bytes("QUILLRTN.TRN");
  // Room for one transaction only: the form accepted with F10 was stored although its amounts are
  // zero, and the second form, left with Esc, added nothing.
  ASSERT_EQ(trans.size(), 93u + 93u);
  EXPECT_EQ(trans.substr(93, 4), "0001");
}

TEST_F(EntryTest, QuarterPromptRefusesWrongQuarters) {
  // Too low, too high, empty and well out of range. Each is refused with one beep and the prompt
  // stays, so the correct answer can follow at once.
  for (const char* q : {"0", "5", "", "9"}) enter_quarter(k, q);
  enter_quarter(k, "4");
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.beep_count(), 4);
  // The quarter is kept as the character typed, not as a number, and is the fourth character of
  // the transaction key.
  EXPECT_EQ(rig.s.forms.current_quarter, "4");
}

TEST_F(EntryTest, EndingKeysOfTheForm) {
  // Esc, F4, F6 and F8 store nothing; F10 and Enter on the last field store.
  enter_quarter(k, "3");
  k.type("1");
  k.key(keys::kEnter);
  new_employee(k, "", "ONE", "", "");
  // On each pass Enter takes the offered employee 001 and opens a form, 5 goes into regular pay,
  // and the key under test ends the form and returns to the selection. An amount is typed so that
  // there is something to lose.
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
  // The four forms of the loop left no trace; the single record after the leading one comes from
  // the F10 below the loop.
  EXPECT_EQ(read_file_bytes("QUILLRTN.TRN").size(), 93u + 93u);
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
  // Any key answers the message. Entry then goes on at the selection, which is why one Esc still
  // has to follow.
  k.key("x");  // the message
  k.key(keys::kEsc);
  run(enter_transactions);
  EXPECT_EQ(k.keys_left(), 0u);
  // The refusal must come before anything is written: the file keeps its exact length.
  EXPECT_EQ(read_file_bytes("QUILLRTN.TRN").size(), 32767u * 93u);
  EXPECT_EQ(k.beep_count(), 1);
}

// The new-employee screen as it stands when the master file has no room for the five
// records: the answer given, the message under the frame.
const char kTooLargeScreen[] = R"(


                     ╔════════════════════════════════╗
                     ║      EMPLOYEE MASTER FILE      ║
                     ╚════════════════════════════════╝

             ╔════════════════════════════════════════════════╗
             ║                EMPLOYEE NO. 009                ║
             ║  ____________________________________________  ║
             ║  Social Security No.       -  -                ║
             ║                                                ║
             ║  Name               NINE                       ║
             ║  Address                                       ║
             ║  City-State-Zip                                ║
             ║  ____________________________________________  ║
             ║                Process?  (Y/N)     Y           ║
             ╚════════════════════════════════════════════════╝


                 FILE IS NOW TOO LARGE FOR NEW ADDITIONS!
                 SEE INSTRUCTIONS.  Press any key to continue.




)";
// The opposite of the full transaction file: here the run does not go on at the selection but ends
// with BackToMenu, and the new employee must not be written in part.
TEST_F(EntryTest, MasterFileWithoutRoomForFiveRecords) {
  testing::make_empty_index(rig.s);
  // 31996 records. The five of a new employee would bring the file to 32001, which is refused,
  // although the file can still be opened after a warning.
  write_file_bytes("QUILLR.DAT", std::string(31996L * 84, '\0'));
  enter_quarter(k, "x");  // the capacity warning at opening
  enter_quarter(k, "1");
  k.type("9");
  k.key(keys::kEnter);
  new_employee(k, "", "NINE", "", "");
  k.key("x");  // the too-large message
  EXPECT_THROW(run(enter_transactions), BackToMenu);
  // Unchanged length shows that none of the five records was added before the check.
  EXPECT_EQ(read_file_bytes("QUILLR.DAT").size(), 31996u * 84u);
  // The screen is read after the exception, so it also shows that the message is still standing
  // when control goes back to the menu.
  EXPECT_TRUE(screen_is(rig.screen_text(), kTooLargeScreen));
  // Both files are closed even though the function was left by an exception.
  EXPECT_FALSE(rig.s.index_file.is_open());
  EXPECT_FALSE(rig.s.trans_file.is_open());
}

// Two employees with one transaction each, for the change tests.
void two_transactions(HeadlessBackend& k) {
  // Queues the script only; the caller runs enter_transactions with it. The result is transaction
  // 1 for employee 001 with 1000.00 and transaction 2 for employee 002 with 250.00, both in
  // quarter 1, and the change tests count on these numbers.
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

// Covers both outcomes on the same file: an amount changed in transaction 1 and transaction 2
// deleted. Changes are written in place, so neither record may move.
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
  // The question takes a single key without Enter, in lower case too. The 2 that follows is
  // already typed at the selection.
  k.type("y");
  k.type("2");
  k.key(keys::kEnter);
  k.key("x");
  k.key(keys::kEsc);
  run(change_transactions);
  EXPECT_EQ(k.keys_left(), 0u);
  // Three wrong numbers, one beep with the delete question, and one when the deleted transaction 2
  // is asked for again.
  EXPECT_EQ(k.beep_count(), 3 + 1 + 1);

  const std::string trans = read_file_bytes("QUILLRTN.TRN");
  // Still the leading record and two transactions: deleting marks a record and does not shorten
  // the file.
  ASSERT_EQ(trans.size(), 3u * 93u);
  // The 91 bytes run up to the reference and leave out the last two. FICA is the third double,
  // after regular and premium pay, and net pay was worked out again as 1000 - 76.5 = 923.5.
  EXPECT_EQ(trans.substr(93, 91), std::string("0011") + k1000 + kZero + k76_5 + kZero + kZero +
                                      kZero + kZero + kZero + kZero + k923_5 + " " + "      ");
  // The deleted record keeps its key and amounts. Only the status character after the ten doubles,
  // at byte 84 of the record, turns from a blank into X.
  EXPECT_EQ(trans.substr(186, 91), std::string("0021") + k250 + kZero + kZero + kZero + kZero +
                                       kZero + kZero + kZero + kZero + k250 + "X" + "      ");
}

// A record number that is not an open transaction: a beep and the message under the
// frames, the number typed still in its field.
const char kIncorrectRecordScreen[] = R"(





                         ╔════════════════════════╗
                         ║  PAYROLL TRANSACTIONS  ║
                         ║                        ║
                         ║   CHANGES/DELETIONS    ║
                         ╚════════════════════════╝
                             [   ESC = QUIT   ]
                         ╔════════════════════════╗
                         ║    Record No.  1       ║
                         ╚════════════════════════╝

                            INCORRECT RECORD NUMBER!
                   Press any key to continue...








)";
// The row of the record number has no W: once the number is entered, its field is no longer shown
// in the editing colours.
const char kIncorrectRecordColours[] = R"(





                         bbbbbbbbbbbbbbbbbbbbbbbbbb
                         b  gggggggggggggggggggg  b
                         b                        b
                         b   ggggggggggggggggg    b
                         bbbbbbbbbbbbbbbbbbbbbbbbbb
                             bbbbbbbbbbbbbbbbbb
                         bbbbbbbbbbbbbbbbbbbbbbbbbb
                         b    bbbbbbbbbbb         b
                         bbbbbbbbbbbbbbbbbbbbbbbbbb

                            rrrrrrrrrrrrrrrrrrrrrrrr









)";

// Nothing has been entered, so even number 1 is not an open transaction. No key is queued for the
// message, which stops the run there.
TEST_F(EntryTest, IncorrectRecordNumber) {
  k.type("1");
  k.key(keys::kEnter);
  EXPECT_THROW(run(change_transactions), OutOfKeys);  // stopped at the message
  EXPECT_TRUE(screen_is(rig.screen_text(), kIncorrectRecordScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kIncorrectRecordColours));
  // Rows and columns count from one. The cursor stands right after the last dot of the message: it
  // begins in column 20 and is 28 characters long, so it ends in 47.
  EXPECT_EQ(rig.con.cursor().row, 17);
  EXPECT_EQ(rig.con.cursor().column, 48);
  EXPECT_EQ(k.beep_count(), 1);
  // The run was cut off by the exception and not left through Esc, so the test closes the files
  // itself.
  close_all_files(rig.s);
}

// Choice 1 as it waits for the quarter.
const char kQuarterScreen[] = R"(









                   ╔═════════════════════════════════╗
                   ║  Payroll Quarter  (1/2/3/4)     ║
                   ╚═════════════════════════════════╝













)";
// One W cell, because the quarter is a single character.
const char kQuarterColours[] = R"(









                   ggggggggggggggggggggggggggggggggggg
                   g  cccccccccccccccccccccccccc  W  g
                   ggggggggggggggggggggggggggggggggggg













)";

// With no keys queued, the run stops at the first thing it asks for, which is the quarter.
TEST_F(EntryTest, QuarterScreen) {
  EXPECT_THROW(run(enter_transactions), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kQuarterScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kQuarterColours));
  EXPECT_EQ(rig.con.cursor().row, 11);
  EXPECT_EQ(rig.con.cursor().column, 51);
  close_all_files(rig.s);
}

// The selection of transaction entry: its Esc legend stands one cell to the left of the
// one of choice 5.
const char kSelectionScreen[] = R"(





                        ╔═══════════════════════╗
                        ║  EMPLOYEE  SELECTION  ║
                        ╚═══════════════════════╝


                   ╔═════════════════════════════════╗
                   ║           ESC = MENU            ║
                   ║                                 ║
                   ║        Employee No.             ║
                   ╚═════════════════════════════════╝










)";
// The three W cells are blank in the text picture: before an employee has been entered the
// selection has no number to offer.
const char kSelectionColours[] = R"(





                        ggggggggggggggggggggggggg
                        g  bbbbbbbbbbbbbbbbbbb  g
                        ggggggggggggggggggggggggg


                   ggggggggggggggggggggggggggggggggggg
                   g         ggggggggggggggg         g
                   g                                 g
                   g        gggggggggggg  WWW        g
                   ggggggggggggggggggggggggggggggggggg










)";

TEST_F(EntryTest, SelectionScreen) {
  enter_quarter(k, "1");
  EXPECT_THROW(run(enter_transactions), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kSelectionScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kSelectionColours));
  EXPECT_EQ(rig.con.cursor().row, 14);
  EXPECT_EQ(rig.con.cursor().column, 43);
  close_all_files(rig.s);
}

// A number is filled up with zeros to three digits before it is used, so 42 becomes 042 in the new
// screen's heading.
TEST_F(EntryTest, UnknownNumberOpensTheNewEmployeeScreen) {
  enter_quarter(k, "1");
  k.type("42");
  k.key(keys::kEnter);
  EXPECT_THROW(run(enter_transactions), OutOfKeys);
  EXPECT_EQ(rig.text_at(8, 31, 16), "EMPLOYEE NO. 042");
  ASSERT_EQ(k.sounds.size(), 2u);
  EXPECT_EQ(k.sounds[0], (SoundEvent{false, 1350, 1}));
  close_all_files(rig.s);
}

// A new transaction that would go beyond the last record number: the message over the
// foot of the form.
const char kTransactionFileFullScreen[] = R"(
╔══════════════════════════════════════════════════════════════════════════════╗
║                     QUILLARY PAYROLL  -  NEW TRANSACTION                     ║
╟──────────────────────────────────────────────────────────────────────────────╢
║  Type the amounts of one pay of this employee. Net pay is computed for you.  ║
║                                                                              ║
║  EMPLOYEE                                                                    ║
║                                                                              ║
║        Quarter: 1   Employee: 001     Name: ONE                              ║
║                                                                              ║
║  EARNINGS                                                                    ║
║    Regular pay ........      0.00  Premium pay .......      0.00             ║
║  TAXES AND DEDUCTIONS                                                        ║
║    FICA ................     0.00  Federal withholding      0.00             ║
║    State withholding ...     0.00  Local withholding ..     0.00             ║
║    Deduction 1 .........     0.00  Deduction 2 ........     0.00             ║
║    Deduction 3 .........     0.00  NET PAY ...........      0.00             ║
║                                                        (computed)            ║
║    Reference ........................        (up to 6 characters)            ║
║                                                                              ║
╟──────────────────────────────────────────────────────────────────────────────╢
║  Enter/Tab next field  Shift-Tab back  Arrows move  Ins insert mode          ║
║  F10 acceptTRANSACTION FILE IS FULL!  POST BEFORE NEW ENTRIES.t field        ║
╚════════════Press any key to continue...══════════════════════════════════════╝


)";
// Input fields on the form are black on white together, not just the one being edited. Net pay has
// no W cells because it cannot be typed. The red message covers the middle of the key legend, and
// pieces of the legend remain on both sides.
const char kTransactionFileFullColours[] = R"(
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
g                     yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy                     g
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
g                                                                              g
g                                                                              g
g  bbbbbbbb                                                                    g
g                                                                              g
g        cccccccc c   ccccccccc ccc     ccccc cccccccccccccccccccc             g
g                                                                              g
g  bbbbbbbb                                                                    g
g    cccccccccccccccccccc WWWWWWWWW  ccccccccccccccccccc WWWWWWWWW             g
g  bbbbbbbbbbbbbbbbbbbb                                                        g
g    ccccccccccccccccccccc WWWWWWWW  cccccccccccccccccccc WWWWWWWW             g
g    ccccccccccccccccccccc WWWWWWWW  cccccccccccccccccccc WWWWWWWW             g
g    ccccccccccccccccccccc WWWWWWWW  cccccccccccccccccccc WWWWWWWW             g
g    ccccccccccccccccccccc WWWWWWWW  wwwwwwwwwwwwwwwwwww                       g
g                                                                              g
g    cccccccccccccccccccccccccccccccccc WWWWWW                                 g
g                                                                              g
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
g  wwwwwwwww             wwwwwwwww       wwwwww       www                      g
g  www       rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr               g
ggggggggggggg                            ggggggggggggggggggggggggggggggggggggggg


)";

TEST_F(EntryTest, TransactionFileFullMessage) {
  // The whole form is compared below, so its screen images have to be in place before the form is
  // opened.
  testing::install_screen_images();
  write_file_bytes("QUILLRTN.TRN", std::string(32767L * 93, '\0'));
  enter_quarter(k, "1");
  k.type("1");
  k.key(keys::kEnter);
  new_employee(k, "", "ONE", "", "");
  k.key(keys::kEnter);
  k.key(keys::kF10);
  // The same script as for the refused entry, but without the key that answers the message.
  EXPECT_THROW(run(enter_transactions), OutOfKeys);  // stopped at the message
  EXPECT_TRUE(screen_is(rig.screen_text(), kTransactionFileFullScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kTransactionFileFullColours));
  EXPECT_EQ(rig.con.cursor().row, 23);
  EXPECT_EQ(rig.con.cursor().column, 42);
  close_all_files(rig.s);
}

// Choice 3 as it waits for the record number.
const char kChangeSelectionScreen[] = R"(





                         ╔════════════════════════╗
                         ║  PAYROLL TRANSACTIONS  ║
                         ║                        ║
                         ║   CHANGES/DELETIONS    ║
                         ╚════════════════════════╝
                             [   ESC = QUIT   ]
                         ╔════════════════════════╗
                         ║    Record No.          ║
                         ╚════════════════════════╝











)";
// The number field is four cells wide and starts in column 43, where the cursor check expects it.
const char kChangeSelectionColours[] = R"(





                         bbbbbbbbbbbbbbbbbbbbbbbbbb
                         b  gggggggggggggggggggg  b
                         b                        b
                         b   ggggggggggggggggg    b
                         bbbbbbbbbbbbbbbbbbbbbbbbbb
                             bbbbbbbbbbbbbbbbbb
                         bbbbbbbbbbbbbbbbbbbbbbbbbb
                         b    bbbbbbbbbbb WWWW    b
                         bbbbbbbbbbbbbbbbbbbbbbbbbb











)";

// The selection comes up even with no transactions on file; a number is checked only after it has
// been typed.
TEST_F(EntryTest, ChangeSelectionScreen) {
  EXPECT_THROW(run(change_transactions), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kChangeSelectionScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kChangeSelectionColours));
  EXPECT_EQ(rig.con.cursor().row, 13);
  EXPECT_EQ(rig.con.cursor().column, 43);
  close_all_files(rig.s);
}

// F4 on the change form: a beep and the question over the form's lower rule.
const char kDeleteRecordScreen[] = R"(
╔══════════════════════════════════════════════════════════════════════════════╗
║                  QUILLARY PAYROLL  -  CHANGE A TRANSACTION                   ║
╟──────────────────────────────────────────────────────────────────────────────╢
║  Correct the amounts of this transaction, or delete it. Net pay is computed. ║
║                                                                              ║
║  TRANSACTION                                                                 ║
║                                                                              ║
║     Transaction no.:      1                    Employee no.: 001             ║
║                                                                              ║
║  EARNINGS                                                                    ║
║    Regular pay ........   1000.00  Premium pay .......      0.00             ║
║  TAXES AND DEDUCTIONS                                                        ║
║    FICA ................     0.00  Federal withholding      0.00             ║
║    State withholding ...     0.00  Local withholding ..     0.00             ║
║    Deduction 1 .........     0.00  Deduction 2 ........     0.00             ║
║    Deduction 3 .........     0.00  NET PAY ...........   1000.00             ║
║                                                        (computed)            ║
║    Reference ........................        (up to 6 characters)            ║
║                                                                              ║
╟─────────────────────────DELETE THIS RECORD? (Y/N) ───────────────────────────╢
║  Enter/Tab next field  Shift-Tab back  Arrows move  Ins insert mode          ║
║  F10 save changes  F4 delete transaction  Esc leave without saving           ║
╚══════════════════════════════════════════════════════════════════════════════╝


)";
// The question has the same green as the rule it covers, so this picture cannot tell them apart;
// the text picture does that.
const char kDeleteRecordColours[] = R"(
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
g                  yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy                   g
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
g                                                                              g
g                                                                              g
g  bbbbbbbbbbb                                                                 g
g                                                                              g
g     cccccccccccccccc gggggg                    ccccccccccccc ggg             g
g                                                                              g
g  bbbbbbbb                                                                    g
g    cccccccccccccccccccc WWWWWWWWW  ccccccccccccccccccc WWWWWWWWW             g
g  bbbbbbbbbbbbbbbbbbbb                                                        g
g    ccccccccccccccccccccc WWWWWWWW  cccccccccccccccccccc WWWWWWWW             g
g    ccccccccccccccccccccc WWWWWWWW  cccccccccccccccccccc WWWWWWWW             g
g    ccccccccccccccccccccc WWWWWWWW  cccccccccccccccccccc WWWWWWWW             g
g    ccccccccccccccccccccc WWWWWWWW  wwwwwwwwwwwwwwwwwww                       g
g                                                                              g
g    cccccccccccccccccccccccccccccccccc WWWWWW                                 g
g                                                                              g
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
g  wwwwwwwww             wwwwwwwww       wwwwww       www                      g
g  www               ww                     www                                g
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg


)";

// Takes two runs on one rig: the first stores the transaction, the second opens it and stops at
// the question.
TEST_F(EntryTest, DeleteRecordQuestion) {
  testing::install_screen_images();
  enter_quarter(k, "1");
  k.type("1");
  k.key(keys::kEnter);
  new_employee(k, "", "ONE", "", "");
  k.key(keys::kEnter);
  k.type("1000");
  k.key(keys::kTab);
  k.key(keys::kF10);
  k.key(keys::kEsc);
  run(enter_transactions);
  // Both runs read from the same queue. A key left over from entry would be taken as input by the
  // change screen, so the test ends here if there is one.
  ASSERT_EQ(k.keys_left(), 0u);
  k.type("1");
  k.key(keys::kEnter);
  k.key(keys::kF4);
  EXPECT_THROW(run(change_transactions), OutOfKeys);  // stopped at the question
  EXPECT_TRUE(screen_is(rig.screen_text(), kDeleteRecordScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kDeleteRecordColours));
  EXPECT_EQ(rig.con.cursor().row, 20);
  // The question is written with a blank after it, and the cursor waits behind that blank for Y or
  // N.
  EXPECT_EQ(rig.con.cursor().column, 53);
  // This counts both runs: entering the transaction was silent as far as beeps go, and the one
  // beep belongs to the question.
  EXPECT_EQ(k.beep_count(), 1);
  close_all_files(rig.s);
}
}  // namespace
}  // namespace quillary
