// The employer data screen, checked on the screen as it waits for its first value.
#include "screens/employer_screen.h"

#include <gtest/gtest.h>

#include "data/employer_file.h"
#include "platform/keys.h"
#include "testing/start_up_keys.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::accept_employer_screen;
using testing::read_file_bytes;
using testing::screen_colours;
using testing::screen_is;
using testing::TestRig;

// The first field offers the stored federal ID; the other values show as the operator
// reaches them.
const char kEmployerScreen[] = R"(


                     ╔══════════════════════════════════╗
                     ║       EMPLOYER MASTER FILE       ║
                     ╚══════════════════════════════════╝


         ╔══════════════════════════════════════════════════════════╗
         ║ Federal ID      11-1111111    State W.H. ID              ║
         ║ State U.T. ID                 Maximum State   $          ║
         ║ Local W.H. ID                 Maximum FICA    $          ║
         ║ State Name                    Locality Name              ║
         ║        _________________________________________         ║
         ║        Employer Name:                                    ║
         ║        Address:                                          ║
         ║        City-State-Zip                                    ║
         ╚══════════════════════════════════════════════════════════╝
                            Process it?  (Y/N)







)";
// Cyan frames and labels, a brown title, black on white for the field being edited.
const char kEmployerColours[] = R"(


                     cccccccccccccccccccccccccccccccccccc
                     c       bbbbbbbbbbbbbbbbbbbb       c
                     cccccccccccccccccccccccccccccccccccc


         cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc
         c cccccccccc      WWWWWWWWWWW   ccccccccccccc              c
         c ccccccccccccc                 ccccccccccccccccc          c
         c ccccccccccccc                 ccccccccccccccccc          c
         c cccccccccc                    ccccccccccccc              c
         c        ccccccccccccccccccccccccccccccccccccccccc         c
         c        cccccccccccccc                                    c
         c        cccccccc                                          c
         c        cccccccccccccc                                    c
         cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc
                            cccccccccccccccccc







)";

TEST(EmployerScreen, AtTheFirstPrompt) {
  TestRig rig;
  rig.s.employer.federal_id = "11-1111111";
  rig.s.employer.state_maximum = 7000;
  rig.s.employer.employer_name = "ACME TOOL CO";
  EXPECT_THROW(edit_employer_data(rig.s, rig.s.store), OutOfKeys);
  EXPECT_TRUE(screen_is(rig.screen_text(), kEmployerScreen));
  EXPECT_TRUE(screen_is(
      screen_colours(rig.con, {{'c', kCyan}, {'b', kBrown}, {'W', kBlack | kLightGrey << 4}}),
      kEmployerColours));
  EXPECT_EQ(rig.con.cursor().row, 9);
  EXPECT_EQ(rig.con.cursor().column, 28);
}

TEST(EmployerScreen, OnlyYLeaves) {
  TestRig rig;
  // First pass: change the name, answer N: the old values come back.
  for (int i = 1; i <= 8; ++i) rig.keys.key(keys::kEnter);
  rig.keys.type("CHANGED");
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  rig.keys.type("N");
  rig.keys.key(keys::kEnter);
  accept_employer_screen(rig.keys);
  edit_employer_data(rig.s, rig.s.store);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(rig.keys.beep_count(), 1);
  EXPECT_EQ(rig.s.employer.employer_name, "");
  EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"),
            "\"\",\"\",\"\",0,\"\",0,\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST(EmployerScreen, TextsInMemoryAreTheTextsWritten) {
  // A double quote cannot be stored: it is written as an apostrophe, and the data in
  // memory holds the same texts as the file from the moment it is accepted.
  TestRig rig;
  rig.keys.type("1\"2");
  rig.keys.key(keys::kEnter);
  for (int i = 2; i <= 8; ++i) rig.keys.key(keys::kEnter);
  rig.keys.type("\"ACME\" TOOLS");
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  rig.keys.type("SPRINGFIELD \"IL\"");
  rig.keys.key(keys::kEnter);
  rig.keys.type("Y");
  rig.keys.key(keys::kEnter);
  edit_employer_data(rig.s, rig.s.store);
  EXPECT_EQ(rig.s.employer.federal_id, "1'2");
  EXPECT_EQ(rig.s.employer.employer_name, "'ACME' TOOLS");
  EXPECT_EQ(rig.s.employer.employer_city_state_zip, "SPRINGFIELD 'IL'");
  EXPECT_EQ(read_file_bytes("QUILLNAM.DTA"),
            "\"1'2\",\"\",\"\",0,\"\",0,\"\",\"\",\"'ACME' TOOLS\",\"\",\"SPRINGFIELD 'IL'\"\r\n");
}

}  // namespace
}  // namespace quillary
