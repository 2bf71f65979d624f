// The prompt-field toolkit: the edit state on its own, and the frames and the prompt
// table on a headless console.
#include "screens/prompt_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "testing/headless.h"

namespace quillary {
namespace {

// Frame characters by their code page 437 codes: double-line corners, sides, cross and tees. The
// codes are above 127, so the cast makes them plain char values that compare equal to the bytes
// row_text returns, whether or not char is signed.
constexpr char kTL = static_cast<char>(201), kTR = static_cast<char>(187),
               kBL = static_cast<char>(200), kBR = static_cast<char>(188),
               kH = static_cast<char>(205), kV = static_cast<char>(186),
               kCross = static_cast<char>(206), kTeeDown = static_cast<char>(203),
               kTeeRight = static_cast<char>(204), kTeeLeft = static_cast<char>(185),
               kTeeUp = static_cast<char>(202);

// A console with scripted keys and the prompt table, without the rest of the program.
struct Screen {
  // con is built from keys, and members are initialised in the order they are declared, so keys
  // has to stay in front of con.
  HeadlessBackend keys;
  Console con{keys};
  PromptTable prompts;

  // Text of `length` cells from (row, column).
  std::string text_at(int row, int column, int length) const {
    // Console columns count from 1 and string offsets from 0, hence column - 1: text_at(2, 2, 8)
    // takes offsets 1 to 8 of row 2. substr gives a shorter string if the row ends early and
    // throws if the start lies beyond its end.
    return con.row_text(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(length));
  }
};

// The arguments of draw_box are row, column, width and height. The box (2, 2, 8, 3) covers rows 2
// to 4 and columns 2 to 9, which leaves six inner cells. The text goes in first, so the test fails
// if drawing the frame clears the inside: "hello" fills columns 3 to 7 and column 8 stays blank.
TEST(DrawBox, PlainFrameKeepsInside) {
  Screen rig;
  print_at(rig.con, 3, 3, "hello");
  draw_box(rig.con, 2, 2, 8, 3);
  EXPECT_EQ(rig.text_at(2, 2, 8), std::string(1, kTL) + std::string(6, kH) + kTR);
  EXPECT_EQ(rig.text_at(3, 2, 8), std::string(1, kV) + "hello " + kV);
  EXPECT_EQ(rig.text_at(4, 2, 8), std::string(1, kBL) + std::string(6, kH) + kBR);
}

// A corner drawn over a frame character becomes the character that has the arms of both. A
// top-left corner reaches right and down; over kTR, which reaches left and down, the result
// reaches left, right and down, which is kTeeDown. Over kBR all four arms meet and give kCross. A
// letter such as x is left standing.
TEST(DrawBox, CornersJoinEarlierFrames) {
  struct Case {
    char under_top_left, top_left;
  };
  // What the top-left corner becomes over each character.
  const Case top_left_cases[] = {{kTR, kTeeDown}, {kV, kTeeRight},  {kBL, kTeeRight},
                                 {kBR, kCross},   {kCross, kCross}, {'x', 'x'}};
  // A new Screen for each case keeps the frame of one round from becoming the background of the
  // next. The box (5, 5, 4, 3) has its corners at columns 5 and 8 of rows 5 and 7, and the
  // character under test is printed on one of them beforehand.
  for (const auto& c : top_left_cases) {
    Screen rig;
    print_at(rig.con, 5, 5, std::string(1, c.under_top_left));
    draw_box(rig.con, 5, 5, 4, 3);
    // The failure message gives the code as a number, since a raw byte above 127 would be
    // unreadable in the test log. The step through uint8_t keeps it from coming out negative.
    EXPECT_EQ(rig.text_at(5, 5, 1)[0], c.top_left) << int(uint8_t(c.under_top_left));
  }
  // The same struct serves the other corners, so under_top_left and top_left here mean the
  // character below the top-right corner and the result there. A vertical bar is kept as it is at
  // this corner, while under a top-left corner it turns into kTeeRight.
  const Case top_right_cases[] = {{kBR, kTeeLeft}, {kTeeUp, kCross}, {kCross, kCross}, {kV, kV}};
  for (const auto& c : top_right_cases) {
    Screen rig;
    print_at(rig.con, 5, 8, std::string(1, c.under_top_left));
    draw_box(rig.con, 5, 5, 4, 3);
    EXPECT_EQ(rig.text_at(5, 8, 1)[0], c.top_left) << int(uint8_t(c.under_top_left));
  }
  // Now the pair stands for the bottom-left corner at (7, 5). kBR reaches left and up, the new
  // corner up and right, so together they give kTeeUp; the vertical bar is kept again.
  const Case bottom_left_cases[] = {{kBR, kTeeUp}, {kV, kV}};
  for (const auto& c : bottom_left_cases) {
    Screen rig;
    print_at(rig.con, 7, 5, std::string(1, c.under_top_left));
    draw_box(rig.con, 5, 5, 4, 3);
    EXPECT_EQ(rig.text_at(7, 5, 1)[0], c.top_left) << int(uint8_t(c.under_top_left));
    // Nothing was printed at (7, 8), so joining at the left corner must leave the right one a
    // plain kBR.
    EXPECT_EQ(rig.text_at(7, 8, 1)[0], kBR);
  }
}

// The same join as kBR in the table above, but with a corner that draw_box itself has drawn, so it
// also shows that boxes drawn in sequence connect.
TEST(DrawBox, BoxOnBottomRightCornerOfAnotherGetsCross) {
  Screen rig;
  draw_box(rig.con, 2, 2, 5, 3);  // bottom-right at (4, 6)
  draw_box(rig.con, 4, 6, 5, 3);
  EXPECT_EQ(rig.text_at(4, 6, 1)[0], kCross);
}

// Gives a field at row 10, column 10; members not set here keep the defaults of PromptField. With
// the field at column 10, a cursor offset n shows at column 10 + n in the screen tests.
PromptField field_of(const char* type, int length, const char* mask = "") {
  PromptField f;
  f.row = 10;
  f.column = 10;
  f.length = length;
  f.type = type;
  f.mask = mask;
  return f;
}

// Eleven cells with dashes at offsets 3 and 6, the same as the field length used with it, which
// leaves nine cells for digits.
constexpr char kSsnMask[] = "   -  -    ";

// One edit: the keys, the last of which ends it, and what it leaves.
struct EditCase {
  const char* name;
  const char* type;
  int length;
  const char* mask;
  const char* current;
  // One string per key press. The list must not be empty, and its last key has to be the one that
  // ends the edit.
  std::vector<std::string> keys;
  const char* text;
  // The offset in the field counted from 0, so it equals the field length when the cursor stands
  // behind the last cell.
  int cursor;
  PromptEnding ending;
};

// Feeds each case to a PromptEditState without a console, with Esc not allowed (the false
// argument). A key before the last that ends the edit is reported with its index, so a wrong
// script shows up at that key and not just as a wrong text at the end.
void run_edit_cases(const std::vector<EditCase>& cases) {
  for (const auto& c : cases) {
    PromptEditState edit(field_of(c.type, c.length, c.mask), c.current, false);
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (size_t i = 0; i + 1 < c.keys.size(); ++i) {
      const PromptKeyOutcome outcome = edit.apply(c.keys[i]);
      EXPECT_NE(outcome, PromptKeyOutcome::kEnded) << c.name << ", key " << i;
      EXPECT_NE(outcome, PromptKeyOutcome::kEscaped) << c.name << ", key " << i;
    }
    // back() on an empty vector is undefined, so this has to stop the helper first. ASSERT returns
    // from this function, and the remaining cases of the table are then not run.
    ASSERT_FALSE(c.keys.empty()) << c.name;
    EXPECT_EQ(edit.apply(c.keys.back()), PromptKeyOutcome::kEnded) << c.name;
    EXPECT_EQ(edit.text(), c.text) << c.name;
    EXPECT_EQ(edit.offset(), c.cursor) << c.name;
    EXPECT_EQ(edit.ending(), c.ending) << c.name;
  }
}

// The first character typed replaces the current text, while an ending key pressed before any
// typing keeps it. Refused keys, such as a letter in an N field, move nothing. Enter takes the
// text up to what was typed, but F10 takes the buffer at full length: "ab" in a field of four
// gives "ab" and two blanks.
TEST(PromptEditState, EditingKeys) {
  using namespace keys;
  using E = PromptEnding;
  // The offset follows the typing: a, b, c and two times Left leave it at 1, Del then removes the
  // b, and Enter gives "ac" with the offset still 1. In the Left case four letters put it at 4,
  // four Lefts bring it to 0, and the fifth ends the edit with kLeft and gives back "PREV". In the
  // P case nine digits and two added dashes make 11.
  run_edit_cases({
      {"enter keeps the current text", "A", 5, "", "OLD", {kEnter}, "OLD", 0, E::kNext},
      {"typed text replaces it", "A", 5, "", "OLD", {"n", "e", "w", kEnter}, "new", 3, E::kNext},
      {"ctrl-d empties", "A", 5, "", "OLD", {kCtrlD}, "", 0, E::kNext},
      {"fourth key in a field of three is refused",
       "A",
       3,
       "",
       "",
       {"a", "b", "c", "d", kEnter},
       "abc",
       3,
       E::kNext},
      {"U turns lower case to upper", "U", 3, "", "", {"a", "1", kEnter}, "A1", 2, E::kNext},
      {"U ignores blank and !", "U", 3, "", "", {" ", "!", "x", "{", kEnter}, "X", 1, E::kNext},
      {"N takes digits and point only",
       "N",
       4,
       "",
       "",
       {"1", "a", ".", "5", kEnter},
       "1.5",
       3,
       E::kNext},
      {"control characters are ignored",
       "A",
       5,
       "",
       "",
       {"a", kTab, "b", kEnter},
       "ab",
       2,
       E::kNext},
      {"backspace drops the last character",
       "A",
       5,
       "",
       "",
       {"A", "B", "C", kBackspace, kEnter},
       "AB",
       2,
       E::kNext},
      {"backspace in the first cell stays there",
       "A",
       5,
       "",
       "",
       {kBackspace, "q", kEnter},
       "q",
       1,
       E::kNext},
      {"question mark restarts the field",
       "A",
       5,
       "",
       "OLD",
       {"a", "b", "?", kEnter},
       "OLD",
       0,
       E::kNext},
      {"left to the first cell and once more drops all",
       "A",
       20,
       "",
       "PREV",
       {"a", "b", "c", "d", kLeft, kLeft, kLeft, kLeft, kLeft},
       "PREV",
       0,
       E::kLeft},
      {"left then overwrite", "A", 5, "", "", {"a", "b", kLeft, "x", kEnter}, "ax", 2, E::kNext},
      {"del removes under the cursor",
       "A",
       5,
       "",
       "",
       {"a", "b", "c", kLeft, kLeft, kDel, kEnter},
       "ac",
       1,
       E::kNext},
      {"del at the end is ignored", "A", 5, "", "", {"a", kDel, kEnter}, "a", 1, E::kNext},
      {"insert mode shifts",
       "A",
       5,
       "",
       "",
       {"a", "c", kLeft, kIns, "b", kEnter},
       "abc",
       2,
       E::kNext},
      {"F10 takes the whole buffer", "A", 4, "", "", {"a", "b", kF10}, "ab  ", 2, E::kF10},
      {"right inside the field ends like enter", "A", 5, "", "", {"a", kRight}, "a", 1, E::kNext},
      {"right behind the last cell", "A", 3, "", "", {"a", "b", "c", kRight}, "abc", 3, E::kRight},
      {"P field adds the mask dashes",
       "P",
       11,
       kSsnMask,
       "",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", kEnter},
       "123-45-6789",
       11,
       E::kNext},
      {"P field starts behind leading punctuation",
       "P",
       5,
       "(   )",
       "",
       {kEnter},
       "(",
       1,
       E::kNext},
      {"esc is ignored when not allowed", "A", 3, "", "", {kEsc, "z", kEnter}, "z", 1, E::kNext},
  });
}

// These keys end the edit wherever the cursor stands and report an ending of their own, which the
// prompt table can follow through its links. The typed "a" is kept without padding, unlike after
// F10.
TEST(PromptEditState, KeysThatEndTheEdit) {
  using namespace keys;
  using E = PromptEnding;
  run_edit_cases({
      {"home", "A", 5, "", "", {"a", kHome}, "a", 1, E::kHome},
      {"up", "A", 5, "", "", {"a", kUp}, "a", 1, E::kUp},
      {"page up", "A", 5, "", "", {"a", kPgUp}, "a", 1, E::kPgUp},
      {"end", "A", 5, "", "", {"a", kEnd}, "a", 1, E::kEnd},
      {"down", "A", 5, "", "", {"a", kDown}, "a", 1, E::kDown},
      {"page down", "A", 5, "", "", {"a", kPgDn}, "a", 1, E::kPgDn},
  });
}

// Code page 437 characters beyond ASCII (É 90h, ü 81h, ½ ABh): the types that take any
// character keep them as they are, digits-only and upper-case fields ignore them, and
// 255 (the no-break space) and 127 are never taken.
TEST(PromptEditState, PcCharacters) {
  using namespace keys;
  using E = PromptEnding;
  const std::string e_acute = "\x90", u_umlaut = "\x81", half = "\xab";
  run_edit_cases({
      {"A keeps them",
       "A",
       5,
       "",
       "",
       {"J", e_acute, u_umlaut, half, kEnter},
       "J\x90\x81\xab",
       4,
       E::kNext},
      {"P keeps them between its punctuation",
       "P",
       5,
       "(   )",
       "",
       {e_acute, u_umlaut, kEnter},
       "(\x90\x81",
       3,
       E::kNext},
      {"N ignores them", "N", 3, "", "", {"1", e_acute, "2", kEnter}, "12", 2, E::kNext},
      {"U ignores them", "U", 3, "", "", {"a", u_umlaut, "b", kEnter}, "AB", 2, E::kNext},
      {"127 and 255 are not taken",
       "A",
       3,
       "",
       "",
       {"\x7f", "\xff", "x", kEnter},
       "x",
       1,
       E::kNext},
  });
  // run_edit_cases checks that a key does not end the edit but cannot tell a full field from an
  // ignored key, so the outcome is checked directly: "a" takes the one cell and the next character
  // must give kFull.
  PromptEditState full(field_of("A", 1), "", false);
  full.apply("a");
  EXPECT_EQ(full.apply(e_acute), PromptKeyOutcome::kFull);
}

// The script has eleven characters for eight cells, so the value stops after the first L. The
// literals rely on the character after each hex escape not being a hex digit, since it would
// otherwise be read as part of the code.
TEST(PromptField, PcCharactersShowAsTyped) {
  Screen rig;
  rig.prompts.define(1, 10, 10, 8, "A");
  rig.keys.type("JOS\x90 M\x9aLLER");
  rig.keys.key(keys::kEnter);
  run_prompt_fields(rig.con, rig.prompts, 1);
  EXPECT_EQ(rig.prompts[1].value, "JOS\x90 M\x9aL");
  EXPECT_EQ(rig.text_at(10, 10, 8), "JOS\x90 M\x9aL");
  ASSERT_EQ(rig.keys.sounds.size(), 3u);  // LER found the field full
}

// The third constructor argument allows Esc. When it is false the key reports kUnchanged and the
// edit goes on.
TEST(PromptEditState, EscapeEndsTheEditOnlyWhenAllowed) {
  PromptEditState allowed(field_of("A", 3), "", true);
  EXPECT_EQ(allowed.apply(keys::kEsc), PromptKeyOutcome::kEscaped);
  PromptEditState refused(field_of("A", 3), "", false);
  EXPECT_EQ(refused.apply(keys::kEsc), PromptKeyOutcome::kUnchanged);
}

TEST(PromptField, FullFieldSoundsTheTone) {
  Screen rig;
  rig.prompts.define(1, 10, 10, 3, "N");
  rig.keys.type("1234");
  rig.keys.key(keys::kEnter);
  run_prompt_fields(rig.con, rig.prompts, 1);
  EXPECT_EQ(rig.prompts[1].value, "123");
  ASSERT_EQ(rig.keys.sounds.size(), 1u);
  EXPECT_EQ(rig.keys.sounds[0], (SoundEvent{false, 1300, 1}));
}

TEST(PromptField, ScreenWhileTypingAndAfter) {
  Screen rig;
  rig.prompts.define(1, 10, 10, 5, "A");
  rig.prompts[1].default_text = "XY";
  rig.keys.type("ABC");
  rig.keys.key(keys::kBackspace);
  // With no ending key in the script the run throws OutOfKeys as it waits for the next key, which
  // leaves the console as the operator would see it in the middle of the edit.
  try {
    run_prompt_fields(rig.con, rig.prompts, 1);
  } catch (const OutOfKeys&) {
  }
  // All three letters stay visible, the cursor is on the C, the typed letters are
  // bright white on black and the untouched cells black on white.
  EXPECT_EQ(rig.text_at(10, 10, 5), "ABC  ");
  // Three letters and one Backspace leave offset 2, and 10 + 2 is column 12.
  EXPECT_EQ(rig.con.cursor().column, 12);
  // The background is in the upper four bits and the text colour in the lower four: 0x0F is bright
  // white on black, 0x70 black on light grey.
  EXPECT_EQ(rig.con.attr_at(10, 10), 0x0F);
  EXPECT_EQ(rig.con.attr_at(10, 14), 0x70);
}

// The field on the screen while the edit waits for a key after the given ones.
TEST(PromptField, ScreenWhileEditing) {
  using namespace keys;
  struct Case {
    const char* name;
    const char* type;
    const char* mask;
    const char* current;
    std::vector<std::string> keys;
    const char* cells;
    int cursor_column;
  };
  // With "(   )" the digits 1, 2 and 3 fill offsets 1 to 3, the closing bracket is added at 4 and
  // the cursor goes to offset 5, column 15, one past the field. After the restart with ? the
  // cursor is back at column 10 although "ab" still shows, so the cells alone do not tell what
  // Enter would take.
  const Case cases[] = {
      {"the current text over the mask", "A", "", "XY", {}, "XY   ", 10},
      {"a picture shows its leading punctuation at once", "P", "(   )", "", {}, "(   )", 11},
      {"the picture adds its punctuation after a digit",
       "P",
       "(   )",
       "",
       {"1", "2", "3"},
       "(123)",
       15},
      {"a restart leaves the typed cells as they are", "A", "", "", {"a", "b", "?"}, "ab   ", 10},
      {"left moves the cursor only", "A", "", "", {"a", "b", kLeft}, "ab   ", 11},
      {"del closes up the rest", "A", "", "", {"a", "b", "c", kLeft, kLeft, kDel}, "ac   ", 11},
      {"insert mode shows the shifted buffer",
       "A",
       "",
       "",
       {"a", "c", kLeft, kIns, "b"},
       "abc  ",
       12},
      {"a refused key shows nothing", "N", "", "", {"1", "x"}, "1    ", 11},
  };
  for (const auto& c : cases) {
    Screen rig;
    PromptField& f = rig.prompts.define(1, 10, 10, 5, c.type);
    f.mask = c.mask;
    f.default_text = c.current;
    for (const auto& k : c.keys) rig.keys.key(k);
    // None of these scripts has an ending key, so a run that returns without throwing means a key
    // ended the edit by mistake.
    EXPECT_THROW(run_prompt_fields(rig.con, rig.prompts, 1), OutOfKeys) << c.name;
    EXPECT_EQ(rig.text_at(10, 10, 5), c.cells) << c.name;
    EXPECT_EQ(rig.con.cursor().column, c.cursor_column) << c.name;
    EXPECT_TRUE(rig.con.cursor().visible) << c.name;
  }
}

// The accepted field is shown light grey on black: the text over the mask, or the bare
// mask after F10.
TEST(PromptField, ScreenAfterTheEdit) {
  using namespace keys;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* cells;
  };
  // Typed text covers the mask from the left, so "ab" over "  -- " shows as "ab-- ". After F10 the
  // mask stands alone, though the text taken is the whole buffer.
  const Case cases[] = {
      {"enter", {"a", "b", kEnter}, "ab-- "},
      {"nothing typed keeps the current text", {kEnter}, "XY-- "},
      {"F10", {"a", "b", kF10}, "  -- "},
  };
  for (const auto& c : cases) {
    Screen rig;
    PromptField f = field_of("A", 5, "  -- ");
    for (const auto& k : c.keys) rig.keys.key(k);
    const PromptEdit edit = edit_prompt_field(rig.con, rig.prompts, f, "XY");
    EXPECT_FALSE(edit.escaped) << c.name;
    EXPECT_EQ(rig.text_at(10, 10, 5), c.cells) << c.name;
    for (int column = 10; column < 15; ++column) {
      EXPECT_EQ(rig.con.attr_at(10, column), 0x07) << c.name << ", column " << column;
    }
    // The console's current attribute is checked as well as the cells, because whatever is printed
    // next would otherwise come out in the editing colours.
    EXPECT_EQ(rig.con.attribute(), 0x07) << c.name;
  }
}

// One field run as entry 1: the value it gets, every key used, the default cleared.
TEST(PromptTable, OneFieldRuns) {
  using namespace keys;
  struct Case {
    const char* name;
    int length;
    const char* default_text;
    std::vector<std::string> keys;
    const char* value;
  };
  // An ending whose link is 0 runs the same field again with its value on offer. That is why F10
  // needs an Enter after it here, and why the two blanks it took survive in "ab  ".
  const Case cases[] = {
      {"enter keeps the default", 5, "OLD", {kEnter}, "OLD"},
      {"typed text replaces it", 5, "OLD", {"n", "e", "w", kEnter}, "new"},
      {"ctrl-d empties", 5, "OLD", {kCtrlD}, ""},
      {"left at the first cell stays on the field, which offers its value",
       20,
       "PREV",
       {"a", "b", "c", "d", kLeft, kLeft, kLeft, kLeft, kLeft, kEnter},
       "PREV"},
      {"F10 stays on the field, then enter keeps the whole buffer",
       4,
       "",
       {"a", "b", kF10, kEnter},
       "ab  "},
      {"right inside the field ends like enter", 5, "", {"a", kRight}, "a"},
  };
  for (const auto& c : cases) {
    Screen rig;
    PromptField& f = rig.prompts.define(1, 10, 10, c.length, "A");
    f.default_text = c.default_text;
    for (const auto& k : c.keys) rig.keys.key(k);
    run_prompt_fields(rig.con, rig.prompts, 1);
    EXPECT_EQ(rig.prompts[1].value, c.value) << c.name;
    EXPECT_EQ(rig.keys.keys_left(), 0u) << c.name;
    // The default serves one run; left in place, it would be offered again the next time the same
    // entry is used.
    EXPECT_EQ(rig.prompts[1].default_text, "") << c.name;
  }
}

// Both calls share one prompt table, and the second gives no default, so "AB" from the first must
// not return. The U type turns "xy" into "XY".
TEST(PromptTable, PromptOneGivesTheValue) {
  Screen rig;
  rig.keys.key(keys::kEnter);
  EXPECT_EQ(prompt_one(rig.con, rig.prompts, 10, 10, 3, "U", "AB"), "AB");
  rig.keys.type("xy");
  rig.keys.key(keys::kEnter);
  EXPECT_EQ(prompt_one(rig.con, rig.prompts, 10, 10, 3, "U"), "XY");
  EXPECT_EQ(rig.keys.keys_left(), 0u);
}

TEST(PromptTable, LinksAndEndings) {
  using namespace keys;
  Screen rig;
  PromptTable& t = rig.prompts;
  // define returns the table entry, so a link can be set on it directly. Each field links to the
  // other in one direction; the other links stay 0.
  t.define(1, 5, 10, 3, "A").link_down = 2;
  t.define(2, 6, 10, 3, "A").link_up = 1;
  // Field 1: Left at the first cell with link 0 stays; Down goes to 2; Up goes back
  // to 1; Enter moves on to 2; Right behind the last cell (link 0) stays; Enter ends.
  for (const auto& k : {kLeft, kDown, kUp, kEnter}) rig.keys.key(k);
  // Three letters fill field 2, which puts the cursor behind the last cell, the place where Right
  // gives the Right ending and not that of Enter.
  rig.keys.type("abc");
  rig.keys.key(kRight);
  rig.keys.key(kEnter);
  run_prompt_fields(rig.con, t, 2);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
  EXPECT_EQ(t[2].value, "abc");
  EXPECT_FALSE(t.escaped);
}

// Using Esc sets escaped and takes the permission away, so a caller that wants Esc in a later run
// has to set escape_allowed again.
TEST(PromptTable, EscapeIsOneShot) {
  Screen rig;
  PromptTable& t = rig.prompts;
  t.escape_allowed = true;
  t.define(1, 5, 10, 3, "A");
  t.define(2, 6, 10, 3, "A");
  rig.keys.key(keys::kEnter);  // first field
  rig.keys.key(keys::kEsc);    // ends the run
  run_prompt_fields(rig.con, t, 2);
  EXPECT_TRUE(t.escaped);
  EXPECT_FALSE(t.escape_allowed);
  // Now Esc is ignored.
  rig.keys.key(keys::kEsc);
  rig.keys.key(keys::kEnter);
  rig.keys.key(keys::kEnter);
  // The definitions survive the first run, so the fields can run again as they are. The new run
  // also has to reset escaped, or the caller would take the old Esc for a new one.
  run_prompt_fields(rig.con, t, 2);
  EXPECT_FALSE(t.escaped);
}

// Leaving with Enter does not use up the permission; it is the Esc key itself that clears it.
TEST(PromptTable, EscapeStaysAllowedUntilUsed) {
  Screen rig;
  PromptTable& t = rig.prompts;
  t.escape_allowed = true;
  t.define(1, 5, 10, 3, "A");
  rig.keys.key(keys::kEnter);
  run_prompt_fields(rig.con, t, 1);
  EXPECT_TRUE(t.escape_allowed);
}

// The default has to last as long as the run: Ctrl-D stores an empty value and moves to field 2,
// Up returns to field 1, and the empty value makes it offer "DEF" again, which Enter then keeps.
// The last Enter ends field 2 and the run.
TEST(PromptTable, EmptyValueFallsBackToDefaultOnReturn) {
  using namespace keys;
  Screen rig;
  PromptTable& t = rig.prompts;
  t.define(1, 5, 10, 5, "A").link_down = 2;
  t[1].default_text = "DEF";
  t.define(2, 6, 10, 5, "A").link_up = 1;
  // Ctrl-D empties field 1; coming back to it with Up shows the default again.
  rig.keys.key(kCtrlD);
  rig.keys.key(kUp);
  rig.keys.key(kEnter);
  rig.keys.key(kEnter);
  run_prompt_fields(rig.con, t, 2);
  EXPECT_EQ(t[1].value, "DEF");
}

}  // namespace
}  // namespace quillary
