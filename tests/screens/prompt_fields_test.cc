// The prompt-field toolkit driven through the headless console.
#include "screens/prompt_fields.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary {
namespace {

using testing::TestRig;

constexpr char kTL = static_cast<char>(201), kTR = static_cast<char>(187),
               kBL = static_cast<char>(200), kBR = static_cast<char>(188),
               kH = static_cast<char>(205), kV = static_cast<char>(186),
               kCross = static_cast<char>(206), kTeeDown = static_cast<char>(203),
               kTeeRight = static_cast<char>(204), kTeeLeft = static_cast<char>(185),
               kTeeUp = static_cast<char>(202);

TEST(DrawBox, PlainFrameKeepsInside) {
  TestRig rig;
  print_at(rig.s.con, 3, 3, "hello");
  draw_box(rig.s.con, 2, 2, 8, 3);
  EXPECT_EQ(rig.text_at(2, 2, 8), std::string(1, kTL) + std::string(6, kH) + kTR);
  EXPECT_EQ(rig.text_at(3, 2, 8), std::string(1, kV) + "hello " + kV);
  EXPECT_EQ(rig.text_at(4, 2, 8), std::string(1, kBL) + std::string(6, kH) + kBR);
}

TEST(DrawBox, CornersJoinEarlierFrames) {
  struct Case {
    char under_top_left, top_left;
  };
  // What the top-left corner becomes over each character.
  const Case top_left_cases[] = {{kTR, kTeeDown}, {kV, kTeeRight},  {kBL, kTeeRight},
                                 {kBR, kCross},   {kCross, kCross}, {'x', 'x'}};
  for (const auto& c : top_left_cases) {
    TestRig rig;
    print_at(rig.s.con, 5, 5, std::string(1, c.under_top_left));
    draw_box(rig.s.con, 5, 5, 4, 3);
    EXPECT_EQ(rig.text_at(5, 5, 1)[0], c.top_left) << int(uint8_t(c.under_top_left));
  }
  const Case top_right_cases[] = {{kBR, kTeeLeft}, {kTeeUp, kCross}, {kCross, kCross}, {kV, kV}};
  for (const auto& c : top_right_cases) {
    TestRig rig;
    print_at(rig.s.con, 5, 8, std::string(1, c.under_top_left));
    draw_box(rig.s.con, 5, 5, 4, 3);
    EXPECT_EQ(rig.text_at(5, 8, 1)[0], c.top_left) << int(uint8_t(c.under_top_left));
  }
  const Case bottom_left_cases[] = {{kBR, kTeeUp}, {kV, kV}};
  for (const auto& c : bottom_left_cases) {
    TestRig rig;
    print_at(rig.s.con, 7, 5, std::string(1, c.under_top_left));
    draw_box(rig.s.con, 5, 5, 4, 3);
    EXPECT_EQ(rig.text_at(7, 5, 1)[0], c.top_left) << int(uint8_t(c.under_top_left));
    EXPECT_EQ(rig.text_at(7, 8, 1)[0], kBR);
  }
}

TEST(DrawBox, BoxOnBottomRightCornerOfAnotherGetsCross) {
  TestRig rig;
  draw_box(rig.s.con, 2, 2, 5, 3);  // bottom-right at (4, 6)
  draw_box(rig.s.con, 4, 6, 5, 3);
  EXPECT_EQ(rig.text_at(4, 6, 1)[0], kCross);
}

// Runs one field of the given type and returns its value.
struct FieldCase {
  const char* name;
  const char* type;
  int length;
  const char* default_text;
  std::vector<std::string> keys;
  const char* value;
};

TEST(PromptField, EditingKeys) {
  using namespace keys;
  const FieldCase cases[] = {
      {"enter keeps the default", "A", 5, "OLD", {kEnter}, "OLD"},
      {"typed text replaces it", "A", 5, "OLD", {"n", "e", "w", kEnter}, "new"},
      {"ctrl-d empties", "A", 5, "OLD", {kCtrlD}, ""},
      {"fourth key in a field of three is refused",
       "A",
       3,
       "",
       {"a", "b", "c", "d", kEnter},
       "abc"},
      {"U turns lower case to upper", "U", 3, "", {"a", "1", kEnter}, "A1"},
      {"U ignores blank and !", "U", 3, "", {" ", "!", "x", "{", kEnter}, "X"},
      {"N takes digits and point only", "N", 4, "", {"1", "a", ".", "5", kEnter}, "1.5"},
      {"backspace drops the last character", "A", 5, "", {"A", "B", "C", kBackspace, kEnter}, "AB"},
      {"question mark restarts the field", "A", 5, "OLD", {"a", "b", "?", kEnter}, "OLD"},
      {"left to the first cell and once more drops all",
       "A",
       20,
       "PREV",
       {"a", "b", "c", "d", kLeft, kLeft, kLeft, kLeft, kLeft, kEnter},
       "PREV"},
      {"left then overwrite", "A", 5, "", {"a", "b", kLeft, "x", kEnter}, "ax"},
      {"del removes under the cursor",
       "A",
       5,
       "",
       {"a", "b", "c", kLeft, kLeft, kDel, kEnter},
       "ac"},
      {"del at the end is ignored", "A", 5, "", {"a", kDel, kEnter}, "a"},
      {"insert mode shifts", "A", 5, "", {"a", "c", kLeft, kIns, "b", kEnter}, "abc"},
      {"F10 takes the whole buffer, then enter keeps it",
       "A",
       4,
       "",
       {"a", "b", kF10, kEnter},
       "ab  "},
      {"right inside the field ends like enter", "A", 5, "", {"a", kRight}, "a"},
      {"P field adds the mask dashes",
       "P",
       11,
       "",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", kEnter},
       "123-45-6789"},
      {"esc is ignored when not allowed", "A", 3, "", {kEsc, "z", kEnter}, "z"},
  };
  for (const auto& c : cases) {
    TestRig rig;
    PromptField& f = rig.s.prompts.define(1, 10, 10, c.length, c.type);
    if (std::string(c.type) == "P") f.mask = "   -  -    ";
    f.default_text = c.default_text;
    for (const auto& k : c.keys) rig.keys.key(k);
    run_prompt_fields(rig.con, rig.s.prompts, 1);
    EXPECT_EQ(rig.s.prompts[1].value, c.value) << c.name;
    EXPECT_EQ(rig.keys.keys_left(), 0u) << c.name;
    EXPECT_EQ(rig.s.prompts[1].default_text, "") << c.name;
  }
}

TEST(PromptField, FullFieldSoundsTheTone) {
  TestRig rig;
  rig.s.prompts.define(1, 10, 10, 3, "N");
  rig.keys.type("1234");
  rig.keys.key(keys::kEnter);
  run_prompt_fields(rig.con, rig.s.prompts, 1);
  EXPECT_EQ(rig.s.prompts[1].value, "123");
  ASSERT_EQ(rig.keys.sounds.size(), 1u);
  EXPECT_EQ(rig.keys.sounds[0], (SoundEvent{false, 1300, 1}));
}

TEST(PromptField, ScreenWhileTypingAndAfter) {
  TestRig rig;
  rig.s.prompts.define(1, 10, 10, 5, "A");
  rig.s.prompts[1].default_text = "XY";
  rig.keys.type("ABC");
  rig.keys.key(keys::kBackspace);
  try {
    run_prompt_fields(rig.con, rig.s.prompts, 1);
  } catch (const OutOfKeys&) {
  }
  // All three letters stay visible, the cursor is on the C, the typed letters are
  // bright white on black and the untouched cells black on white.
  EXPECT_EQ(rig.text_at(10, 10, 5), "ABC  ");
  EXPECT_EQ(rig.con.cursor().column, 12);
  EXPECT_EQ(rig.con.attr_at(10, 10), 0x0F);
  EXPECT_EQ(rig.con.attr_at(10, 14), 0x70);
}

TEST(PromptTable, LinksAndEndings) {
  using namespace keys;
  TestRig rig;
  PromptTable& t = rig.s.prompts;
  t.define(1, 5, 10, 3, "A").link_down = 2;
  t.define(2, 6, 10, 3, "A").link_up = 1;
  // Field 1: Left at the first cell with link 0 stays; Down goes to 2; Up goes back
  // to 1; Enter moves on to 2; Right behind the last cell (link 0) stays; Enter ends.
  for (const auto& k : {kLeft, kDown, kUp, kEnter}) rig.keys.key(k);
  rig.keys.type("abc");
  rig.keys.key(kRight);
  rig.keys.key(kEnter);
  run_prompt_fields(rig.con, rig.s.prompts, 2);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(t[2].value, "abc");
  EXPECT_FALSE(t.escaped);
}

TEST(PromptTable, EscapeIsOneShot) {
  TestRig rig;
  PromptTable& t = rig.s.prompts;
  t.escape_allowed = true;
  t.define(1, 5, 10, 3, "A");
  t.define(2, 6, 10, 3, "A");
  rig.keys.key(keys::kEnter);  // first field
  rig.keys.key(keys::kEsc);    // ends the run
  run_prompt_fields(rig.con, rig.s.prompts, 2);
  EXPECT_TRUE(t.escaped);
  EXPECT_FALSE(t.escape_allowed);
  // Now Esc is ignored.
  rig.keys.key(keys::kEsc);
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  run_prompt_fields(rig.con, rig.s.prompts, 2);
  EXPECT_FALSE(t.escaped);
}

TEST(PromptTable, EscapeStaysAllowedUntilUsed) {
  TestRig rig;
  PromptTable& t = rig.s.prompts;
  t.escape_allowed = true;
  t.define(1, 5, 10, 3, "A");
  rig.keys.key(keys::kEnter);
  run_prompt_fields(rig.con, rig.s.prompts, 1);
  EXPECT_TRUE(t.escape_allowed);
}

TEST(PromptTable, EmptyValueFallsBackToDefaultOnReturn) {
  using namespace keys;
  TestRig rig;
  PromptTable& t = rig.s.prompts;
  t.define(1, 5, 10, 5, "A").link_down = 2;
  t[1].default_text = "DEF";
  t.define(2, 6, 10, 5, "A").link_up = 1;
  // Ctrl-D empties field 1; coming back to it with Up shows the default again.
  rig.keys.key(kCtrlD);
  rig.keys.key(kUp);
  rig.keys.key(kEnter);
  rig.keys.key(kEnter);
  run_prompt_fields(rig.con, rig.s.prompts, 2);
  EXPECT_EQ(t[1].value, "DEF");
}

}  // namespace
}  // namespace quillary
