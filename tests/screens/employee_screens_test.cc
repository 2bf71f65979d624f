// The employee screens: the selection of choice 5, the new-employee screen, the change
// screen and their messages, checked on the screens, the sounds and the data files.
#include "screens/employee_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/payroll_files.h"
#include "platform/keys.h"
#include "screens/desk.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::read_file_bytes;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;

std::string pad(const std::string& s, size_t n) {
  std::string out = s;
  out.resize(n, ' ');
  return out;
}

// A name record as the new-employee and change screens write it (82 bytes written).
std::string name_record(const std::string& key, const std::string& ssn, const std::string& name,
                        const std::string& address, const std::string& city) {
  return key + pad(ssn, 11) + pad(name, 20) + pad(address, 20) + pad(city, 25) + "  ";
}

// The colour pictures: g green, b brown, r red, W black on white (the field being
// edited), w bright white.
std::string colours_of(const TestRig& rig) {
  return screen_colours(
      rig.con,
      {{'g', kGreen}, {'b', kBrown}, {'r', kRed}, {'W', kBlack | kLightGrey << 4}, {'w', kWhite}});
}

class EmployeeScreensTest : public ::testing::Test {
 protected:
  // Employees on file, as the new-employee screen leaves them (records 2 to 6 for the
  // first, 7 to 11 for the second).
  void employees_on_file(const std::vector<std::vector<std::string>>& employees) {
    open_employees(rig.s, rig.s.store);
    for (const auto& e : employees)
      testing::add_employee_records(rig.s, e[0], e[1], e[2], e[3], e[4]);
    close_master_files(rig.s);
  }
  void john_doe() {
    employees_on_file({{"001", "JOHN DOE", "123-45-6789", "1 ELM ST", "SPRINGFIELD IL 62701"}});
  }
  void choose(const char* number) {
    k.type(number);
    k.key(keys::kEnter);
  }
  template <typename Function>
  void run_until_keys_run_out(Function function) {
    EXPECT_THROW(function(rig.s, rig.s.store), OutOfKeys);
    close_all_files(rig.s);
  }
  // The new-employee screen for employee 042 with the master files open.
  void new_employee_042() {
    open_employees(rig.s, rig.s.store);
    EXPECT_THROW(add_employee(rig.s, rig.s.store, "042"), OutOfKeys);
    close_all_files(rig.s);
  }
  TestRig rig;
  HeadlessBackend& k = rig.keys;
};

// Choice 5 as it waits for the employee number: its Esc legend stands one cell to the
// right of the one of transaction entry.
const char kSelectionScreen[] = R"(





                        ╔═══════════════════════╗
                        ║  EMPLOYEE  SELECTION  ║
                        ╚═══════════════════════╝


                   ╔═════════════════════════════════╗
                   ║            ESC = MENU           ║
                   ║                                 ║
                   ║        Employee No.             ║
                   ╚═════════════════════════════════╝










)";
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

TEST_F(EmployeeScreensTest, SelectionScreen) {
  run_until_keys_run_out(change_employees);
  EXPECT_TRUE(screen_is(rig.screen_text(), kSelectionScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kSelectionColours));
  EXPECT_EQ(rig.con.cursor().row, 14);
  EXPECT_EQ(rig.con.cursor().column, 43);
}

// An unknown number: a beep and the message under the selection, the number typed still
// in its field.
const char kNotFoundScreen[] = R"(





                        ╔═══════════════════════╗
                        ║  EMPLOYEE  SELECTION  ║
                        ╚═══════════════════════╝


                   ╔═════════════════════════════════╗
                   ║            ESC = MENU           ║
                   ║                                 ║
                   ║        Employee No.  9          ║
                   ╚═════════════════════════════════╝
                           ACCOUNT NOT FOUND!
                           Press any key to continue...








)";
const char kNotFoundColours[] = R"(





                        ggggggggggggggggggggggggg
                        g  bbbbbbbbbbbbbbbbbbb  g
                        ggggggggggggggggggggggggg


                   ggggggggggggggggggggggggggggggggggg
                   g         ggggggggggggggg         g
                   g                                 g
                   g        gggggggggggg             g
                   ggggggggggggggggggggggggggggggggggg
                           rrrrrrrrrrrrrrrrrr









)";

TEST_F(EmployeeScreensTest, AccountNotFound) {
  john_doe();
  choose("9");
  run_until_keys_run_out(change_employees);
  EXPECT_TRUE(screen_is(rig.screen_text(), kNotFoundScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kNotFoundColours));
  EXPECT_EQ(k.beep_count(), 1);
}

// The new-employee screen at its first prompt: the social security number's mask in the
// field, the other fields not yet shown.
const char kNewEmployeeScreen[] = R"(


                     ╔════════════════════════════════╗
                     ║      EMPLOYEE MASTER FILE      ║
                     ╚════════════════════════════════╝

             ╔════════════════════════════════════════════════╗
             ║                EMPLOYEE NO. 042                ║
             ║  ____________________________________________  ║
             ║  Social Security No.       -  -                ║
             ║                                                ║
             ║  Name                                          ║
             ║  Address                                       ║
             ║  City-State-Zip                                ║
             ║  ____________________________________________  ║
             ║                Process?  (Y/N)                 ║
             ╚════════════════════════════════════════════════╝








)";
const char kNewEmployeeColours[] = R"(


                     gggggggggggggggggggggggggggggggggg
                     g      bbbbbbbbbbbbbbbbbbbb      g
                     gggggggggggggggggggggggggggggggggg

             gggggggggggggggggggggggggggggggggggggggggggggggggg
             g                gggggggggggggggg                g
             g  gggggggggggggggggggggggggggggggggggggggggggg  g
             g  ggggggggggggggggggg    WWWWWWWWWWW            g
             g                                                g
             g  gggg                                          g
             g  ggggggg                                       g
             g  gggggggggggggg                                g
             g  gggggggggggggggggggggggggggggggggggggggggggg  g
             g                ggggggggggggggg                 g
             gggggggggggggggggggggggggggggggggggggggggggggggggg








)";

TEST_F(EmployeeScreensTest, NewEmployeeScreen) {
  new_employee_042();
  EXPECT_TRUE(screen_is(rig.screen_text(), kNewEmployeeScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kNewEmployeeColours));
  EXPECT_EQ(rig.con.cursor().row, 10);
  EXPECT_EQ(rig.con.cursor().column, 40);
  ASSERT_EQ(k.sounds.size(), 1u);
  EXPECT_EQ(k.sounds[0], (SoundEvent{false, 1300, 0.8}));
}

TEST_F(EmployeeScreensTest, SocialSecurityMaskEntersItsDashes) {
  k.type("123");
  new_employee_042();
  // The dash after the third digit came by itself.
  EXPECT_EQ(rig.text_at(10, 40, 4), "123-");
  EXPECT_EQ(rig.con.attr_at(10, 40), 0x0F);
  EXPECT_EQ(rig.text_at(10, 44, 7), "  -    ");
  EXPECT_EQ(rig.con.attr_at(10, 44), 0x70);
  EXPECT_EQ(rig.con.cursor().column, 44);
}

TEST_F(EmployeeScreensTest, NoAnswerOnTheNewEmployeeScreen) {
  // An empty answer redraws the screen with empty fields; "N" drops the employee.
  for (const char* answer : {"", "N"}) {
    for (const char* text : {"1", "X", "", "", answer}) {
      k.type(text);
      k.key(keys::kEnter);
    }
  }
  open_employees(rig.s, rig.s.store);
  EXPECT_FALSE(add_employee(rig.s, rig.s.store, "005"));
  close_master_files(rig.s);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(k.beep_count(), 1);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT"), "");
}

TEST_F(EmployeeScreensTest, PcLettersInANameAreStoredAndShown) {
  // JOSÉ MÜLLER ½ as the key decoder delivers it: É 90h, Ü 9Ah, ½ ABh.
  const std::string name = "JOS\x90 M\x9aLLER \xab";
  for (const std::string& text : {std::string("1"), name, std::string(), std::string()}) {
    k.type(text);
    k.key(keys::kEnter);
  }
  k.type("Y");
  k.key(keys::kEnter);
  open_employees(rig.s, rig.s.store);
  EXPECT_TRUE(add_employee(rig.s, rig.s.store, "005"));
  close_master_files(rig.s);
  EXPECT_EQ(rig.text_at(12, 36, 13), name);
  EXPECT_EQ(read_file_bytes("QUILLR.DAT").substr(84, 82), name_record("005!", "1", name, "", ""));
}

// The change screen at its first prompt: the first field offers the stored number; the
// other values show as the operator reaches them.
const char kChangeScreen[] = R"(


                     ╔════════════════════════════════╗
                     ║     EMPLOYEE MASTER CHANGES    ║
                     ╚════════════════════════════════╝

             ╔════════════════════════════════════════════════╗
             ║                EMPLOYEE NO. 001                ║
             ║  ____________________________________________  ║
             ║  Social Security No.    123-45-6789            ║
             ║                                                ║
             ║  Name                                          ║
             ║  Address                                       ║
             ║  City-State-Zip                                ║
             ║  ____________________________________________  ║
             ║            Process?  (Y/N/Delete)              ║
             ╚════════════════════════════════════════════════╝








)";
// Brown frames and labels, a green title: the colours of the new-employee screen the
// other way round.
const char kChangeColours[] = R"(


                     bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
                     b     ggggggggggggggggggggggg    b
                     bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb

             bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
             b                bbbbbbbbbbbbbbbb                b
             b  bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb  b
             b  bbbbbbbbbbbbbbbbbbb    WWWWWWWWWWW            b
             b                                                b
             b  bbbb                                          b
             b  bbbbbbb                                       b
             b  bbbbbbbbbbbbbb                                b
             b  bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb  b
             b            bbbbbbbbbbbbbbbbbbbbbb              b
             bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb








)";

TEST_F(EmployeeScreensTest, ChangeScreen) {
  john_doe();
  choose("1");
  run_until_keys_run_out(change_employees);
  EXPECT_TRUE(screen_is(rig.screen_text(), kChangeScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kChangeColours));
  EXPECT_EQ(rig.con.cursor().row, 10);
  EXPECT_EQ(rig.con.cursor().column, 40);
}

// "D" for the answer: a beep and the question under the frame, each value on the screen.
const char kDeleteQuestionScreen[] = R"(


                     ╔════════════════════════════════╗
                     ║     EMPLOYEE MASTER CHANGES    ║
                     ╚════════════════════════════════╝

             ╔════════════════════════════════════════════════╗
             ║                EMPLOYEE NO. 001                ║
             ║  ____________________________________________  ║
             ║  Social Security No.    123-45-6789            ║
             ║                                                ║
             ║  Name               JOHN DOE                   ║
             ║  Address            1 ELM ST                   ║
             ║  City-State-Zip     SPRINGFIELD IL 62701       ║
             ║  ____________________________________________  ║
             ║            Process?  (Y/N/Delete)     D        ║
             ╚════════════════════════════════════════════════╝
                DELETE THIS EMPLOYEE? (Y/N)







)";
const char kDeleteQuestionColours[] = R"(


                     bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
                     b     ggggggggggggggggggggggg    b
                     bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb

             bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
             b                bbbbbbbbbbbbbbbb                b
             b  bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb  b
             b  bbbbbbbbbbbbbbbbbbb                           b
             b                                                b
             b  bbbb                                          b
             b  bbbbbbb                                       b
             b  bbbbbbbbbbbbbb                                b
             b  bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb  b
             b            bbbbbbbbbbbbbbbbbbbbbb              b
             bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
                rrrrrrrrrrrrrrrrrrrrrrrrrrrr







)";

TEST_F(EmployeeScreensTest, DeleteQuestion) {
  john_doe();
  choose("1");
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  choose("D");
  run_until_keys_run_out(change_employees);
  EXPECT_TRUE(screen_is(rig.screen_text(), kDeleteQuestionScreen));
  EXPECT_TRUE(screen_is(colours_of(rig), kDeleteQuestionColours));
  EXPECT_EQ(rig.con.cursor().row, 18);
  EXPECT_EQ(rig.con.cursor().column, 45);
  EXPECT_EQ(k.beep_count(), 1);
}

TEST_F(EmployeeScreensTest, ChangeAndDeleteEmployees) {
  employees_on_file({{"001", "ONE", "", "", ""}, {"002", "TWO", "", "", ""}});
  // An unknown number, then employee 1: a new address, saved.
  choose("9");
  k.key("x");
  choose("1");
  k.key(keys::kEnter);  // ssn
  k.key(keys::kEnter);  // name
  k.key(keys::kCtrlD);  // address: emptied, then typed anew below
  k.key(keys::kUp);
  k.type("9 OAK AVE");
  k.key(keys::kEnter);
  k.key(keys::kEnter);  // city
  choose("Y");
  // Employee 2: "D", a key that is not "Y" (back to the change screen), "D" and "Y".
  choose("2");
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  choose("D");
  k.type("n");
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  choose("D");
  k.type("Y");
  // Employee 2 is gone.
  choose("2");
  k.key("x");
  k.key(keys::kEsc);
  change_employees(rig.s, rig.s.store);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(k.beep_count(), 1 + 1 + 1 + 1);  // not found twice, two delete questions

  open_employees(rig.s, rig.s.store);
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

TEST_F(EmployeeScreensTest, EscOnTheFirstPressOfTheChangeScreen) {
  employees_on_file({{"001", "ONE", "", "", ""}, {"002", "TWO", "", "", ""}});
  choose("1");
  k.key(keys::kEsc);  // still allowed from the selection: ends the fields, empty answer
  k.key(keys::kEsc);  // now ignored
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  choose("N");  // shows the employee again
  for (int i = 0; i < 4; ++i) k.key(keys::kEnter);
  choose("Y");
  // Back at the selection Esc is allowed again.
  k.key(keys::kEsc);
  change_employees(rig.s, rig.s.store);
  EXPECT_EQ(k.keys_left(), 0u);
  EXPECT_EQ(k.beep_count(), 1);
}

TEST(EmployeeNumber, Padding) {
  const char* cases[][2] = {
      {"", "000"}, {"7", "007"}, {"05", "005"}, {"1A", "01A"}, {"ABC", "ABC"}};
  for (const auto& c : cases) EXPECT_EQ(pad_employee_number(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace quillary
