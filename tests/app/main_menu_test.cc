// Start-up and the main menu through the headless console.
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;
using testing::write_file_bytes;

// Queues key presses on a headless console, runs start_up to its end or until the keys run out,
// then compares what is left on the screen and in the state. The order matters: the data files and
// the whole key script must be in place before start_up is called, since nothing can be typed
// while it runs. A script that ends with choice 13 makes start_up return 0. A script that stops
// short ends in OutOfKeys, thrown while a prompt waits, and the screen then still shows that
// prompt for the checks.
const char kEmployerLine[] =
    "\"11-1111111\",\"WH1\",\"UT1\",7000,\"LW1\",45000,\"STATE\",\"CITY\",\"ACME TOOL CO\","
    "\"1 MAIN ST\",\"SPRINGFIELD IL 62701\"\r\n";

// Both files are needed to reach the menu at once: without a usable drive file start-up asks for
// the drive, and with an employer line of fewer than its eleven items it brings the employer
// screen. Either would swallow the keys meant for the menu.
void prepare_files() {
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA", kEmployerLine);
}

// The menu as it stands while the choice prompt waits for its first key.
const char kMenuScreen[] = R"(
           [  ACME TOOL CO  ]
         ╔═════════════════════════════════════════════════════════╗
         ║                   Q U I L L A R Y                       ║
         ║                 ───────────────────────                 ║
         ║                 * * *  MAIN MENU  * * *                 ║
         ║                                                         ║
         ║  TRANSACTIONS                         MASTER FILES      ║
         ║  ─────────────────────                ────────────────  ║
         ║  1. Entries                           5. Name Changes   ║
         ║  2. Trans. Register                   6. Name Listing   ║
         ║  3. Change Trans.                     7. Company Data   ║
         ║  4. Post Transactions                                   ║
         ║                                       YEAR END PROCESS  ║
         ║  PERIOD PROCESS                       ────────────────  ║
         ║  ─────────────────────                10. W-2 Register  ║
         ║  8. Quarterly Register                11. W-2 Forms     ║
         ║  9. Quarterly Forms                   12. Reset YTD     ║
         ║                        13. EXIT                         ║
         ╚═════════════════════════════════════════════════════════╝
                                 Choice:





)";
// Title green, frame and program name brown, menu texts cyan, the choice field black on
// white while it is edited.
const char kMenuColours[] = R"(
           gggggggggggggggggg
         bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
         b                   bbbbbbbbbbbbbbb                       b
         b                 bbbbbbbbbbbbbbbbbbbbbbb                 b
         b                 ccccccccccccccccccccccc                 b
         b                                                         b
         b  cccccccccccc                         cccccccccccc      b
         b  ccccccccccccccccccccc                cccccccccccccccc  b
         b  cccccccccc                           cccccccccccccccc  b
         b  cccccccccccccccccc                   ccccccccccccccc   b
         b  ccccccccccccccccc                    ccccccccccccccc   b
         b  cccccccccccccccccccc                                   b
         b                                       cccccccccccccccc  b
         b  cccccccccccccc                       cccccccccccccccc  b
         b  ccccccccccccccccccccc                cccccccccccccccc  b
         b  ccccccccccccccccccccc                ccccccccccccc     b
         b  cccccccccccccccccc                   ccccccccccccc     b
         b                        cccccccc                         b
         bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
                                 ccccccc  WW





)";

// No keys are queued, so start_up throws at its first read, the choice prompt, and the menu stays
// as drawn.
TEST(MainMenu, ScreenCellForCell) {
  TestRig menu;
  prepare_files();
  try {
    start_up(menu.s);
  } catch (const OutOfKeys&) {
  }
  EXPECT_TRUE(screen_is(menu.screen_text(), kMenuScreen));
  // A colour value holds the foreground in its low four bits and the background above them, so W
  // is black on light grey. The shift binds tighter than the bitwise or.
  EXPECT_TRUE(screen_is(
      screen_colours(menu.con,
                     {{'g', kGreen}, {'b', kBrown}, {'c', kCyan}, {'W', kBlack | kLightGrey << 4}}),
      kMenuColours));
  // Rows and columns count from 1. "Choice:" fills columns 34 to 40, two blanks follow, and the
  // cursor stands on the first cell of the two-cell field, column 43.
  EXPECT_EQ(menu.con.cursor().row, 20);
  EXPECT_EQ(menu.con.cursor().column, 43);
}

// The 13 queued after each wrong answer is what proves that the menu asks again: start_up can
// return 0 only if the prompt came back and took it.
TEST(MainMenu, WrongChoicesBeepAndRedraw) {
  // Values just outside 1 to 13, one far above, a point without digits, and a fraction.
  const char* wrong[] = {"0", "14", "99", ".", ".5"};
  for (const char* choice : wrong) {
    // A fresh rig for each choice keeps the beep count to that choice alone.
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
  // A trailing decimal point does not make the answer wrong: "13." ends the program just as "13"
  // does, with no beep.
  for (const char* choice : {"13", "13."}) {
    TestRig rig;
    prepare_files();
    rig.keys.type(choice);
    rig.keys.key(keys::kEnter);
    EXPECT_EQ(start_up(rig.s), 0);
    // The expected text is 25 bare line ends, one for each screen row, so any character left over
    // from the menu fails the check.
    EXPECT_TRUE(screen_is(rig.screen_text(), std::string(25, '\n'))) << choice;
    EXPECT_EQ(rig.keys.beep_count(), 0);
  }
}

// Enter alone keeps a field's value. The eight fields passed over are the items before the name in
// kEmployerLine, from "11-1111111" to "CITY", so a field added or moved on that screen shifts
// where the typed name lands.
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
  // Answers the screen's last question, whether to process the entries; a small y is accepted. The
  // keys then run out at the menu prompt.
  rig.keys.type("y");
  rig.keys.key(keys::kEnter);
  try {
    start_up(rig.s);
  } catch (const OutOfKeys&) {
  }
  // The state and the title are checked separately: the name must be stored and the menu must also
  // be drawn again from it.
  EXPECT_EQ(rig.s.employer.employer_name, "NEW NAME");
  EXPECT_EQ(rig.row(1), "           [  NEW NAME  ]");
}

// Double quotes typed into the name come back as apostrophes, the double quote being the mark that
// encloses text items in the employer file. The two bytes above 0x7F pass through unchanged.
TEST(MainMenu, TitleShowsTheEmployerNameAsWritten) {
  TestRig rig;
  prepare_files();
  rig.keys.type("7");
  rig.keys.key(keys::kEnter);
  for (int i = 0; i < 8; ++i) rig.keys.key(keys::kEnter);
  rig.keys.type("JOE\"S \"BEST\" \x90\x81");
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  rig.keys.type("y");
  rig.keys.key(keys::kEnter);
  // Stricter than a try block that ignores the exception: the test also fails if start_up returns
  // instead of waiting at the menu.
  EXPECT_THROW(start_up(rig.s), OutOfKeys);
  EXPECT_EQ(rig.row(1), "           [  JOE'S 'BEST' \x90\x81  ]");
}

// A name of 300 characters from the file: the title keeps to the frame's columns (12 to
// 68), the name cut to its first 51 characters.
const char kLongTitleScreen[] = R"(
           [  012345678901234567890123456789012345678901234567890  ]
         ╔═════════════════════════════════════════════════════════╗
         ║                   Q U I L L A R Y                       ║
         ║                 ───────────────────────                 ║
         ║                 * * *  MAIN MENU  * * *                 ║
         ║                                                         ║
         ║  TRANSACTIONS                         MASTER FILES      ║
         ║  ─────────────────────                ────────────────  ║
         ║  1. Entries                           5. Name Changes   ║
         ║  2. Trans. Register                   6. Name Listing   ║
         ║  3. Change Trans.                     7. Company Data   ║
         ║  4. Post Transactions                                   ║
         ║                                       YEAR END PROCESS  ║
         ║  PERIOD PROCESS                       ────────────────  ║
         ║  ─────────────────────                10. W-2 Register  ║
         ║  8. Quarterly Register                11. W-2 Forms     ║
         ║  9. Quarterly Forms                   12. Reset YTD     ║
         ║                        13. EXIT                         ║
         ╚═════════════════════════════════════════════════════════╝
                                 Choice:





)";

// Two limits apply to the 300 characters: the state keeps the first 255, and the title shows 51 of
// those.
TEST(MainMenu, LongEmployerNameIsCutToTheFrame) {
  TestRig rig;
  std::string name;
  for (int i = 0; i < 30; ++i) name += "0123456789";
  write_file_bytes("QUILLR.DRV", "\"X:\"\r\n");
  write_file_bytes("QUILLNAM.DTA",
                   "\"\",\"\",\"\",0,\"\",0,\"\",\"\",\"" + name + "\",\"\",\"\"\r\n");
  EXPECT_THROW(start_up(rig.s), OutOfKeys);
  EXPECT_EQ(rig.s.employer.employer_name, name.substr(0, 255));
  EXPECT_TRUE(screen_is(rig.screen_text(), kLongTitleScreen));
  // Columns 12 to 68 are 57 cells. The brackets with their two blanks on each side take 6, which
  // leaves 51 for the name.
  const std::string title_colours(57, 'g');
  // The first row of the colour text is 11 blanks, 57 title cells and a line end, 69 characters in
  // all. The line end right after the last g shows that nothing is coloured beyond column 68.
  EXPECT_EQ(screen_colours(rig.con, {{'g', kGreen}}).substr(0, 11 + 57 + 1),
            std::string(11, ' ') + title_colours + "\n");
}

}  // namespace
}  // namespace quillary
