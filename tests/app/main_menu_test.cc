// Start-up and the main menu through the headless console.
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::TestRig;
using testing::write_file_bytes;

const char kEmployerLine[] =
    "\"11-1111111\",\"WH1\",\"UT1\",7000,\"LW1\",45000,\"STATE\",\"CITY\",\"ACME TOOL CO\","
    "\"1 MAIN ST\",\"SPRINGFIELD IL 62701\"\r\n";

void prepare_files() {
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA", kEmployerLine);
}

std::string line196(int n) {
  return std::string(static_cast<size_t>(n), static_cast<char>(196));
}

std::string at(std::string row, int column, const std::string& text) {
  row.resize(80, ' ');
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

TEST(MainMenu, ScreenCellForCell) {
  // The menu as it stands while the choice prompt waits for its first key.
  TestRig menu;
  prepare_files();
  try {
    start_up(menu.s);
  } catch (const OutOfKeys&) {
  }
  const char H = static_cast<char>(205), V = static_cast<char>(186);
  std::vector<std::string> expected(25, std::string(80, ' '));
  expected[0] = at(expected[0], 12, "[  ACME TOOL CO  ]");
  expected[1] =
      at(expected[1], 10,
         std::string(1, static_cast<char>(201)) + std::string(57, H) + static_cast<char>(187));
  for (int r = 3; r <= 18; ++r) {
    expected[r - 1] = at(expected[r - 1], 10, std::string(1, V));
    expected[r - 1] = at(expected[r - 1], 68, std::string(1, V));
  }
  expected[18] =
      at(expected[18], 10,
         std::string(1, static_cast<char>(200)) + std::string(57, H) + static_cast<char>(188));
  auto put = [&](int r, int c, const std::string& t) {
    expected[r - 1] = at(expected[r - 1], c, t);
  };
  put(3, 30, "Q U I L L A R Y");
  put(4, 28, line196(23));
  put(5, 28, "* * *  MAIN MENU  * * *");
  put(7, 13, "TRANSACTIONS");
  put(7, 50, "MASTER FILES");
  put(8, 13, line196(21));
  put(8, 50, line196(16));
  put(9, 13, "1. Entries");
  put(9, 50, "5. Name Changes ");
  put(10, 13, "2. Trans. Register");
  put(10, 50, "6. Name Listing");
  put(11, 13, "3. Change Trans. ");
  put(11, 50, "7. Company Data");
  put(12, 13, "4. Post Transactions");
  put(13, 50, "YEAR END PROCESS");
  put(14, 13, "PERIOD PROCESS");
  put(14, 50, line196(16));
  put(15, 13, line196(21));
  put(15, 50, "10. W-2 Register");
  put(16, 13, "8. Quarterly Register");
  put(16, 50, "11. W-2 Forms");
  put(17, 13, "9. Quarterly Forms");
  put(17, 50, "12. Reset YTD");
  put(18, 35, "13. EXIT");
  put(20, 34, "Choice:");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(menu.con.row_text(r), expected[r - 1]) << "row " << r;

  // Colours: title green, frame brown, menu texts cyan, the choice field black on white
  // while it is edited.
  EXPECT_EQ(menu.con.attr_at(1, 12), 0x02);
  EXPECT_EQ(menu.con.attr_at(2, 10), 0x06);
  EXPECT_EQ(menu.con.attr_at(19, 68), 0x06);
  EXPECT_EQ(menu.con.attr_at(3, 30), 0x06);
  EXPECT_EQ(menu.con.attr_at(9, 13), 0x03);
  EXPECT_EQ(menu.con.attr_at(20, 34), 0x03);
  EXPECT_EQ(menu.con.attr_at(20, 43), 0x70);
  EXPECT_EQ(menu.con.attr_at(20, 44), 0x70);
  EXPECT_EQ(menu.con.cursor().row, 20);
  EXPECT_EQ(menu.con.cursor().column, 43);
}

TEST(MainMenu, WrongChoicesBeepAndRedraw) {
  const char* wrong[] = {"0", "14", "99", ".", ".5"};
  for (const char* choice : wrong) {
    TestRig rig;
    prepare_files();
    rig.keys.type(choice);
    rig.keys.key(keys::kEnter);
    rig.keys.type("13");
    rig.keys.key(keys::kEnter);
    EXPECT_EQ(start_up(rig.s), 0) << choice;
    EXPECT_EQ(rig.keys.beep_count(), 1) << choice;
  }
  // Empty entry and Esc (not allowed here) also beep once.
  TestRig rig;
  prepare_files();
  rig.keys.key(keys::kEnter);
  rig.keys.type("13");
  rig.keys.key(keys::kEnter);
  EXPECT_EQ(start_up(rig.s), 0);
  EXPECT_EQ(rig.keys.beep_count(), 1);
}

TEST(MainMenu, ChoiceThirteenClearsAndEnds) {
  for (const char* choice : {"13", "13."}) {
    TestRig rig;
    prepare_files();
    rig.keys.type(choice);
    rig.keys.key(keys::kEnter);
    EXPECT_EQ(start_up(rig.s), 0);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(rig.row(r), "") << r;
    EXPECT_EQ(rig.keys.beep_count(), 0);
  }
}

TEST(MainMenu, ChoiceSevenShowsEmployerScreenThenMenuWithNewName) {
  TestRig rig;
  prepare_files();
  rig.keys.type("7");
  rig.keys.key(keys::kEnter);
  // Enter through the first eight fields, then a new name.
  for (int i = 0; i < 8; ++i) rig.keys.key(keys::kEnter);
  rig.keys.type("NEW NAME");
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);  // address
  rig.keys.key(keys::kEnter);  // city
  rig.keys.type("y");
  rig.keys.key(keys::kEnter);
  try {
    start_up(rig.s);
  } catch (const OutOfKeys&) {
  }
  EXPECT_EQ(rig.s.employer.employer_name, "NEW NAME");
  EXPECT_EQ(rig.text_at(1, 12, 14), "[  NEW NAME  ]");
}

}  // namespace
}  // namespace quillary
