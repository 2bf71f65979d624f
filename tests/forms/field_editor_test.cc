/*
 * Tests the editing of one form field twice over: first as a FieldEdit that takes keys and reports
 * an outcome for each, without a screen, then through the open form with its console, sounds and
 * key queue. Several case tables serve both halves, so a change in the editing rules has to hold
 * in both. An edit starts from the text brought to the picture, takes keys until one ends it, and
 * is then finished with that last key, which settles the text shown and stored. The remaining
 * tests cover the message line and the formatting that edits start from.
 */
#include "forms/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/form_engine.h"
#include "forms/form_test_support.h"
#include "forms/navigation.h"
#include "platform/console.h"
#include "platform/conversions.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "testing/headless.h"
#include "testing/test_rig.h"

namespace quillary::testing {
namespace {

// Picks one kind out of the log of sounds, so that clicks can be counted apart from beeps and
// message sounds.
int count_sounds(const std::vector<SoundEvent>& sounds, const SoundEvent& kind) {
  int n = 0;
  for (const SoundEvent& e : sounds) n += e == kind ? 1 : 0;
  return n;
}

// Field definitions as the catalogue and the test form hold them.
FieldDef field_def(const char* type, const char* picture, int row, int column,
                   const char* options = "") {
  // Black on light grey is attribute 70h, which the screen tests look for. The length is taken
  // from the picture, so the two cannot disagree.
  FieldDef d;
  d.fg_colour = kBlack;
  d.bg_colour = kLightGrey;
  d.field_row = row;
  d.field_column = column;
  d.field_type = type;
  d.picture = picture;
  d.field_length = static_cast<int>(d.picture.size());
  d.options = options;
  return d;
}
// Positions count from 1: 1 to 6 lie before the point, 7 is the point itself, and 8 and 9 are the
// decimals. The cases below rely on this.
const FieldDef kRegularPay = field_def("B", "######.##", 11, 27);  // form 2, field 3
const FieldDef kReference = field_def("S", "XXXXXX", 18, 41);      // form 1, field 14
// The fields of the test form (form_test_support.h), numbered as TestField.
const FieldDef kTestFields[] = {
    {},
    field_def("S", "YL!XAN9#", 4, 10),
    field_def("D", "99/99/99", 6, 10),
    field_def("D", "99/99/99", 6, 30, "@E"),
    field_def("I", "######", 8, 10),
    field_def("S", "XXXXXX", 8, 30, "@H"),
    field_def("R", "999.99", 10, 10),
    field_def("S", "99", 10, 30),
};

// The table is filled at the first call and then shared by the tests, which only read it.
const CommandKeys& command_keys() {
  static const CommandKeys table = [] {
    CommandKeys k{};
    fill_command_keys(k);
    return k;
  }();
  return table;
}

// One edit as edit_field starts it (the text brought to the picture first), with the
// keys applied in turn and what each did.
struct EditRun {
  // The state after the last key, with the text, the cursor position and the parked, done and
  // insert flags.
  FieldEdit edit;
  // One entry for each key that was applied, in order, so the outcome of key n is at index n - 1.
  std::vector<EditOutcome> outcomes;
  int count(EditOutcome o) const {
    int n = 0;
    for (EditOutcome x : outcomes) n += x == o ? 1 : 0;
    return n;
  }
};

// Applies the keys but does not call finish, so the text is still as the last key left it. Tests
// that need the text after the end of an edit call finish themselves.
EditRun run_edit(const FieldDef& def, const std::string& text, const Keys& keys,
                 bool insert = false) {
  EditRun r{FieldEdit(def, formatted_text(def, text), insert), {}};
  for (const std::string& k : keys) {
    // An edit that has ended takes no more keys. A case with keys left over is reported as a
    // failure, and the loop stops there.
    if (r.edit.done) {
      // The leading colons are needed because these tests live in quillary::testing, where a plain
      // testing:: would not find the library's namespace.
      ADD_FAILURE() << "the edit ended before the key " << ::testing::PrintToString(k);
      break;
    }
    r.outcomes.push_back(r.edit.apply(k, is_command_key(command_keys(), k)));
  }
  return r;
}

// Editing regular pay, holding 1234.5, until the last key ends the edit.
struct NumericCase {
  const char* name;
  Keys keys;
  // The text in the field at the end, which can differ from the value: "5 1234.50" is shown while
  // 5 is stored.
  const char* shown;
  double stored;
  int beeps;
  int clicks;
};
// The field starts as "  1234.50" with the cursor on position 1. Six Rights lead to position 8,
// because the point on 7 is skipped. Typing 7 and 5 gives "751234.50"; Enter then drops everything
// from the cursor on and leaves 75, while Tab keeps it all and stores 751234.5. Where Del,
// Backspace or an insertion puts a blank into the number, reading stops at that blank, so " 1234
// .50" is stored as 1234 without its decimals.
std::vector<NumericCase> numeric_cases() {
  const std::string R = keys::kRight;
  return {
      {"75 then Enter erases from the cursor on", {"7", "5", keys::kEnter}, "    75.00", 75, 0, 0},
      {"75 then Tab keeps the whole text", {"7", "5", keys::kTab}, "751234.50", 751234.5, 0, 0},
      {"the number ends at the first blank", {"5", keys::kTab}, "5 1234.50", 5, 0, 0},
      {"Enter without a change keeps the value", {keys::kEnter}, "  1234.50", 1234.5, 0, 0},
      {"a sign is a digit position's character", {"-", "5", keys::kEnter}, "    -5.00", -5, 0, 0},
      {"point on position 1", {".", keys::kTab}, "     0.50", 0.5, 0, 0},
      {"point on position 8 beeps", repeat(R, 6) + Keys{".", keys::kTab}, "  1234.50", 1234.5, 1,
       0},
      {"point on position 9 beeps", repeat(R, 7) + Keys{".", keys::kTab}, "  1234.50", 1234.5, 1,
       0},
      {"typing on the parked last position clicks", repeat(R, 6) + Keys{"2", "5", "7", keys::kTab},
       "  1234.27", 1234.27, 0, 1},
      {"Enter when parked keeps the last position", repeat(R, 6) + Keys{"2", "5", keys::kEnter},
       "  1234.25", 1234.25, 0, 0},
      {"Enter right after position 8 drops position 9", repeat(R, 6) + Keys{"2", keys::kEnter},
       "  1234.20", 1234.2, 0, 0},
      {"Del closes up to the point only", {keys::kDel, keys::kTab}, " 1234 .50", 1234, 0, 0},
      {"Backspace deletes left of the cursor", repeat(R, 3) + Keys{keys::kBackspace, keys::kTab},
       "  234 .50", 234, 0, 0},
      {"insert mode shifts up to the point", {keys::kIns, "9", keys::kTab}, "9  123.50", 9, 0, 0},
      {"Right stops on the last position", repeat(R, 8) + Keys{"7", keys::kTab}, "  1234.57",
       1234.57, 0, 1},
  };
}

TEST(FieldEdit, NumericEditing) {
  for (const NumericCase& c : numeric_cases()) {
    SCOPED_TRACE(c.name);
    // The amount goes through amount_to_text first, so the edit starts from the same kind of text
    // that the form would give it.
    EditRun r = run_edit(kRegularPay, amount_to_text(1234.5), c.keys);
    ASSERT_TRUE(r.edit.done);
    EXPECT_EQ(r.outcomes.back(), EditOutcome::kDone);
    // The ending key is passed on because Enter and Tab leave different texts behind.
    r.edit.finish(c.keys.back());
    EXPECT_EQ(r.edit.field_text, c.shown);
    // The stored text is compared as a number, since its blanks and zeros do not matter to the
    // amount.
    EXPECT_DOUBLE_EQ(text_to_number(r.edit.stored_text()), c.stored);
    EXPECT_EQ(r.count(EditOutcome::kBeep), c.beeps);
    EXPECT_EQ(r.count(EditOutcome::kClick), c.clicks);
  }
}

// The cursor, the parked state and the end of an edit after a few keys.
TEST(FieldEdit, CursorAndEnd) {
  struct Case {
    const char* name;
    FieldDef def;
    const char* text;
    Keys keys;
    const char* edited;
    // Position of the cursor, counted from 1; it can lie behind the field once the edit has ended.
    int position;
    // Parked means that the last position is filled or reached and the cursor stays on it; a
    // further character replaces the one there with a click.
    bool parked;
    bool done;
    EditOutcome last;
  };
  const std::string R = keys::kRight;
  // In the integer case, 1, 2 and 7 fill positions 1 to 3, Left goes back to 3, and the point
  // drops everything from there on, which leaves 12. The place behind the point would be 8,
  // outside the six positions, so the edit ends. In the date case two Rights lead from 1 over 2 to
  // 4, because position 3 is a literal.
  const Case cases[] = {
      {"a point moves the cursor behind the point",
       kRegularPay,
       "1234.5",
       {"."},
       "     0.50",
       8,
       false,
       false,
       EditOutcome::kContinue},
      {"filling the last position parks the cursor silently", kRegularPay, "1234.5",
       repeat(R, 6) + Keys{"2", "5"}, "  1234.25", 9, true, false, EditOutcome::kContinue},
      {"the next character on it clicks", kRegularPay, "1234.5", repeat(R, 6) + Keys{"2", "5", "7"},
       "  1234.27", 9, true, false, EditOutcome::kClick},
      {"Right onto the last position parks", kRegularPay, "1234.5", repeat(R, 8), "  1234.50", 9,
       true, false, EditOutcome::kContinue},
      {"Left leaves the parked position", kRegularPay, "1234.5", repeat(R, 8) + Keys{keys::kLeft},
       "  1234.50", 8, false, false, EditOutcome::kContinue},
      {"Left on the first position ends the edit",
       kRegularPay,
       "1234.5",
       {keys::kLeft},
       "  1234.50",
       1,
       false,
       true,
       EditOutcome::kDone},
      {"Home goes to the first position", kRegularPay, "1234.5", repeat(R, 4) + Keys{keys::kHome},
       "  1234.50", 1, false, false, EditOutcome::kContinue},
      {"an integer field ends the edit at the point",
       kTestFields[kInteger],
       "",
       {"1", "2", "7", keys::kLeft, "."},
       "    12",
       8,
       false,
       true,
       EditOutcome::kDone},
      {"Right skips the literals",
       kTestFields[kDate],
       "12/34/56",
       {R, R},
       "12/34/56",
       4,
       false,
       false,
       EditOutcome::kContinue},
      {"keys that are neither command keys nor printable change nothing",
       kRegularPay,
       "1234.5",
       {"\x01", "\x7f", keys::extended(30), std::string(1, '\0'), std::string("\xe9", 1)},
       "  1234.50",
       1,
       false,
       false,
       EditOutcome::kContinue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EditRun r = run_edit(c.def, c.text, c.keys);
    EXPECT_EQ(r.edit.field_text, c.edited);
    EXPECT_EQ(r.edit.p, c.position);
    EXPECT_EQ(r.edit.parked, c.parked);
    EXPECT_EQ(r.edit.done, c.done);
    // Only the outcome of the last key is compared; the keys before it just bring the cursor into
    // place.
    EXPECT_EQ(r.outcomes.back(), c.last);
  }
}

// The two flags tell the caller what to draw again. They describe the last key alone: seven Rights
// move the cursor, but after the beep of the point that follows both flags are false.
TEST(FieldEdit, WhatAKeyLeavesToBeShown) {
  struct Case {
    const char* name;
    Keys keys;
    bool text;
    bool cursor;
  };
  const Case cases[] = {
      {"a typed character", {"7"}, true, true},
      {"Right", {keys::kRight}, false, true},
      {"Del", {keys::kDel}, true, true},
      {"Backspace on the first position ends the edit at once", {keys::kBackspace}, false, true},
      {"Ins", {keys::kIns}, false, false},
      {"a point behind the point beeps", repeat(keys::kRight, 7) + Keys{"."}, false, false},
      {"Tab ends the edit", {keys::kTab}, false, false},
      {"an ignored key", {"\x01"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EditRun r = run_edit(kRegularPay, "1234.5", c.keys);
    EXPECT_EQ(r.edit.redraw_text, c.text);
    EXPECT_EQ(r.edit.redraw_cursor, c.cursor);
  }
  // A point before the point that leaves no place for the cursor shows only the text.
  const EditRun r = run_edit(kTestFields[kInteger], "12", {"."});
  EXPECT_TRUE(r.edit.redraw_text);
  EXPECT_FALSE(r.edit.redraw_cursor);
}

TEST(FieldEdit, InsTogglesInsertMode) {
  EditRun r = run_edit(kRegularPay, "1234.5", {keys::kIns});
  EXPECT_EQ(r.outcomes.back(), EditOutcome::kInsertToggled);
  EXPECT_TRUE(r.edit.insert_mode);
  // The second press goes to the same edit, which shows that Ins switches back and forth and
  // leaves the text alone.
  EXPECT_EQ(r.edit.apply(keys::kIns, true), EditOutcome::kInsertToggled);
  EXPECT_FALSE(r.edit.insert_mode);
  EXPECT_EQ(r.edit.field_text, "  1234.50");
}

// Home and End from a typed text in the reference field.
struct EndCase {
  const char* typed;
  int position;
};
// End goes one position behind the last character that is not blank, but not beyond the field:
// "AB" gives 3, "A C" gives 4 and the full "ABCDEF" gives 6. With a single character, as with
// none, the cursor stays on 1.
const EndCase kEndCases[] = {{"AB", 3}, {"ABCDEF", 6}, {"A", 1}, {"", 1}, {"A C", 4}};

TEST(FieldEdit, EndRule) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.typed);
    Keys keys;
    for (const char* t = c.typed; *t != '\0'; ++t) keys.push_back(std::string(1, *t));
    const EditRun r = run_edit(kReference, "", keys + Keys{keys::kHome, keys::kEnd});
    EXPECT_EQ(r.edit.p, c.position);
    // Typing six characters parks the cursor on position 6, but after Home and End it stands there
    // without being parked.
    EXPECT_FALSE(r.edit.parked);
    EXPECT_FALSE(r.edit.done);
  }
}

// Editing a date text "12/34/56" around its literals.
struct LiteralCase {
  const char* name;
  Keys keys;
  const char* shown;
};
// The slashes on positions 3 and 6 part the text into pieces that are edited on their own.
// Inserting 9 before "12" makes "91" and pushes the 2 out at the slash; deleting the 1 makes "2 "
// and leaves the month's neighbours where they were.
std::vector<LiteralCase> literal_cases() {
  return {
      {"overwrite skips the literals", {"0", "1", "0", "2"}, "01/02/56"},
      {"insert shifts up to the next literal", {keys::kIns, "9"}, "91/34/56"},
      {"delete closes up to the next literal", {keys::kDel}, "2 /34/56"},
      {"delete in the second part", {keys::kRight, keys::kRight, keys::kDel}, "12/4 /56"},
      {"Right stops on the last position", repeat(keys::kRight, 9) + Keys{"0"}, "12/34/50"},
  };
}

TEST(FieldEdit, TextFieldsAroundLiterals) {
  for (const LiteralCase& c : literal_cases()) {
    SCOPED_TRACE(c.name);
    const EditRun r = run_edit(kTestFields[kDate], "12/34/56", c.keys);
    EXPECT_EQ(r.edit.field_text, c.shown);
    // None of these keys ends the edit, so finish is not needed and the text is compared as
    // edited.
    EXPECT_FALSE(r.edit.done);
  }
}

TEST(FieldEdit, TextIsStoredWithoutTrailingBlanksExceptADate) {
  EditRun text = run_edit(kTestFields[kPictures], "", {"Y", "T", keys::kTab});
  text.edit.finish(keys::kTab);
  EXPECT_EQ(text.edit.stored_text(), "YT");
  // Five digits leave the last position blank. The blank is kept, so the stored date still has its
  // eight characters.
  EditRun date = run_edit(kTestFields[kDate], "", {"0", "1", "0", "2", "8", keys::kTab});
  date.edit.finish(keys::kTab);
  EXPECT_EQ(date.edit.stored_text(), "01/02/8 ");
}

// Typing character `typed` on `position` of a test-form field (from the text that
// form_test_support's test form starts with there).
struct PictureCase {
  // Number of the field in the test form, as TestField counts them.
  int field;
  int position;
  char typed;
  char stored;          // 0: rejected
  const char* message;  // with a rejection
  int column;
};
const char* kY = " Only Y or N can be entered here. Please re-enter. ";
const char* kL = " Only Y,N,T or F can be entered here. Please re-enter. ";
const char* kA = " Only the letters  A through Z  can be entered here. Please re-enter. ";
const char* kN = " Only letters and the digits 0-9 can be entered. Please re-enter. ";
// The picture character 9 has two rules: in a text field it takes digits and signs, in a numeric
// field digits alone, each with its own message.
const char* kText9 = " Only digits and signs allowed. Please re-enter. ";
const char* kHash = " Only digits, signs and blanks allowed. Please re-enter. ";
const char* kNumeric9 = " Only digits are allowed. Please re-enter. ";
// In the picture "YL!XAN9#" each position has another rule, so the position picks the rule under
// test. Y, L and ! turn letters into capitals, as y becomes Y and a becomes A, while X, A and N
// store them as typed. A blank is refused by A and by 9 but taken by #.
const PictureCase kPictureCases[] = {
    {kPictures, 1, 'y', 'Y', nullptr, 0}, {kPictures, 1, 'N', 'N', nullptr, 0},
    {kPictures, 1, 't', 0, kY, 15},       {kPictures, 2, 't', 'T', nullptr, 0},
    {kPictures, 2, 'f', 'F', nullptr, 0}, {kPictures, 2, 'q', 0, kL, 13},
    {kPictures, 3, 'a', 'A', nullptr, 0}, {kPictures, 3, '%', '%', nullptr, 0},
    {kPictures, 4, 'a', 'a', nullptr, 0}, {kPictures, 4, '~', '~', nullptr, 0},
    {kPictures, 5, 'a', 'a', nullptr, 0}, {kPictures, 5, ' ', 0, kA, 6},
    {kPictures, 5, '1', 0, kA, 6},        {kPictures, 6, 'z', 'z', nullptr, 0},
    {kPictures, 6, '7', '7', nullptr, 0}, {kPictures, 6, '-', 0, kN, 8},
    {kPictures, 7, '+', '+', nullptr, 0}, {kPictures, 7, '3', '3', nullptr, 0},
    {kPictures, 7, ' ', 0, kText9, 16},   {kPictures, 8, ' ', ' ', nullptr, 0},
    {kPictures, 8, '-', '-', nullptr, 0}, {kPictures, 8, 'x', 0, kHash, 12},
    {kDigits, 1, '5', '5', nullptr, 0},   {kDigits, 1, '-', 0, kNumeric9, 19},
    {kSigned, 1, '-', '-', nullptr, 0},   {kSigned, 2, 'a', 0, kText9, 16},
};
// Each position starts with a character that its rule accepts and that differs from the characters
// refused there, so a refused one would be noticed if it got into the text.
const char* kPicturesText = "YYAXAN9#";

std::string picture_case_trace(const PictureCase& c) {
  return std::string("field ") + std::to_string(c.field) + " position " +
         std::to_string(c.position) + " '" + c.typed + "'";
}

TEST(FieldEdit, PictureCharacters) {
  for (const PictureCase& c : kPictureCases) {
    SCOPED_TRACE(picture_case_trace(c));
    const char* text = c.field == kPictures ? kPicturesText : "";
    const EditRun r =
        run_edit(kTestFields[c.field], text,
                 repeat(keys::kRight, c.position - 1) + Keys{std::string(1, c.typed)});
    const size_t at = static_cast<size_t>(c.position - 1);
    if (c.stored != 0) {
      EXPECT_NE(r.outcomes.back(), EditOutcome::kRejected);
      EXPECT_EQ(r.edit.field_text[at], c.stored);
      EXPECT_EQ(r.edit.message, "");
    } else {
      EXPECT_EQ(r.outcomes.back(), EditOutcome::kRejected);
      EXPECT_EQ(r.edit.message, c.message);
      // After a refusal the cursor has not moved, so the operator can type the right character at
      // once.
      EXPECT_EQ(r.edit.p, c.position);
      EXPECT_EQ(r.edit.field_text, formatted_text(kTestFields[c.field], text));
    }
  }
}

// Code page 437 characters beyond ASCII go only to the pictures that take any
// character, "!" (position 3, not upper-cased: ü stays 81h) and "X" (position 4); the
// other pictures ignore them without a message, and 255 is never taken.
TEST(FieldEdit, PcCharacters) {
  struct Case {
    int position;
    char typed;
    bool taken;
  };
  const Case cases[] = {{1, '\x90', false}, {2, '\x90', false}, {3, '\x81', true},
                        {3, '\x90', true},  {4, '\xab', true},  {4, '\xff', false},
                        {5, '\x90', false}, {6, '\x81', false}, {7, '\x90', false},
                        {8, '\x90', false}};
  for (const Case& c : cases) {
    // The mask keeps the code between 0 and 255 where char is signed; \x90 would otherwise be
    // printed as -112.
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.typed & 0xff));
    const FieldDef& def = kTestFields[kPictures];
    const EditRun r =
        run_edit(def, kPicturesText, repeat(keys::kRight, c.position - 1) + Keys{{c.typed}});
    std::string expected = kPicturesText;
    if (c.taken) expected[static_cast<size_t>(c.position - 1)] = c.typed;
    EXPECT_EQ(r.edit.field_text, expected);
    // An ignored character gives the same outcome as one that is taken, so only the text and the
    // position tell them apart.
    EXPECT_EQ(r.outcomes.back(), EditOutcome::kContinue);
    EXPECT_EQ(r.edit.message, "");
    EXPECT_EQ(r.edit.p, c.taken ? c.position + 1 : c.position);
  }
}

TEST(FieldEdit, ARejectedCharacterLeavesTheCursorForTheNextOne) {
  const EditRun r = run_edit(kTestFields[kPictures], "", repeat(keys::kRight, 7) + Keys{"x", "3"});
  // Index 7 is the eighth key, the x, which follows the seven Rights to the # position. The 3 then
  // lands on that same position.
  EXPECT_EQ(r.outcomes[7], EditOutcome::kRejected);
  EXPECT_EQ(r.edit.field_text, "       3");
}

TEST(FieldEdit, AnUnknownPictureCharacter) {
  // The minus sign is neither a rule nor a literal that the cursor could skip, so typing on it has
  // no meaning.
  FieldDef def = field_def("S", "--", 5, 10);
  const EditRun r = run_edit(def, "", {"a"});
  EXPECT_EQ(r.outcomes.back(), EditOutcome::kUnknownPicture);
  EXPECT_EQ(r.edit.message, "EDIT PICTURE TYPE - NOT FOUND");
}

// The editor in the form, on the screen.
class EditorTest : public ::testing::Test {
 protected:
  // Prepares the engine of the fixture's own rig. Tests that loop over cases build a fresh rig for
  // each and have to do this step themselves.
  void SetUp() override { init_form_engine(s.con, s.forms); }
  // Only queues the keys; nothing is edited until a form is opened or a field is edited.
  void press(const Keys& keys) {
    for (const std::string& k : keys) rig.keys.key(k);
  }
  // The change form with regular pay (field 3, row 11, column 27, "######.##") holding x.
  void change_form_with_regular_pay(double x) {
    s.trans.regular_pay = x;
    s.trans.trans_key = "0071";
    s.trans_recno = 8;
    s.forms.form_number = 2;
  }
  std::string regular_pay_shown() const { return rig.text_at(11, 27, 9); }
  void expect_message(const std::string& text, int column) {
    EXPECT_EQ(rig.text_at(25, column, static_cast<int>(text.size())), text);
    // A blank just before the column shows that the message starts there and not further left.
    EXPECT_EQ(rig.con.char_at(25, column - 1), ' ');
    EXPECT_EQ(rig.con.attr_at(25, column), 0x70);
    EXPECT_TRUE(s.forms.message_flag);
  }

  // The rig has to be declared before s, because members are initialised in that order and s
  // refers into the rig.
  TestRig rig;
  State& s = rig.s;
};

TEST_F(EditorTest, NumericEditing) {
  // The same cases as in the test without a screen. A fresh rig for each keeps the amount, the
  // insert mode and the sounds of one case out of the next.
  for (const NumericCase& c : numeric_cases()) {
    SCOPED_TRACE(c.name);
    TestRig fresh;
    State& t = fresh.s;
    init_form_engine(t.con, t.forms);
    t.trans.regular_pay = 1234.5;
    t.trans.trans_key = "0071";
    t.trans_recno = 8;
    t.forms.form_number = 2;
    for (const std::string& k : c.keys) fresh.keys.key(k);
    open_until_keys_run_out(t);
    // The edit has ended and the cursor is in another field by now, but the text of field 3 stays
    // on the screen as the edit left it.
    EXPECT_EQ(fresh.text_at(11, 27, 9), c.shown);
    EXPECT_DOUBLE_EQ(t.trans.regular_pay, c.stored);
    EXPECT_EQ(fresh.keys.beep_count(), c.beeps);
    EXPECT_EQ(count_sounds(fresh.keys.sounds, kClick), c.clicks);
  }
}

TEST_F(EditorTest, DecimalPointMovesTheCursorBehindThePoint) {
  change_form_with_regular_pay(1234.5);
  press({"."});
  open_until_keys_run_out(s);
  EXPECT_EQ(regular_pay_shown(), "     0.50");
  EXPECT_EQ(rig.con.cursor().row, 11);
  // Position 8 of a field that starts in column 27 is column 34.
  EXPECT_EQ(rig.con.cursor().column, 27 + 7);
  EXPECT_TRUE(rig.con.cursor().visible);
}

TEST_F(EditorTest, ParkingIsSilentAndTheNextCharacterClicks) {
  change_form_with_regular_pay(1234.5);
  press(repeat(keys::kRight, 6) + Keys{"2", "5"});
  open_until_keys_run_out(s);
  // Position 9, the last one, is column 35; the cursor stays there instead of moving behind the
  // field.
  EXPECT_EQ(rig.con.cursor().column, 35);
  EXPECT_TRUE(rig.keys.sounds.empty());
}

TEST_F(EditorTest, TextAsTypedStaysUntilTheFieldIsShownAgain) {
  change_form_with_regular_pay(1234.5);
  press({"5", keys::kTab});
  open_until_keys_run_out(s);
  EXPECT_EQ(regular_pay_shown(), "5 1234.50");
  rig.keys.key(keys::kShiftTab);  // back from premium pay
  EXPECT_NO_THROW(edit_field(s.con, s.forms, s.trans, 2, 4));
  // The ended edit of field 4 leaves Shift-Tab; the next edit of field 3 reformats it.
  EXPECT_THROW(edit_field(s.con, s.forms, s.trans, 2, 3), OutOfKeys);
  // The screen showed "5 1234.50" while 5 was stored. Starting the edit again formats the stored
  // value, and only then does the missing key end the call with OutOfKeys.
  EXPECT_EQ(regular_pay_shown(), "     5.00");
}

TEST_F(EditorTest, IntegerFieldEndsTheEditAtThePoint) {
  const int form = add_test_form(s);
  s.forms.form_number = form;
  // Three Enters lead from the first field over the two dates to the integer. The blank dates do
  // not hold the cursor, because a blank date counts as valid.
  press(repeat(keys::kEnter, 3) + Keys{"1", "2", "7", keys::kLeft, "."});
  open_until_keys_run_out(s);
  EXPECT_EQ(rig.text_at(8, 10, 6), "    12");
  EXPECT_EQ(s.forms.scratch[kInteger], "    12");
  EXPECT_EQ(s.forms.form_exit_key, ".");
  // The point has ended the edit like a key that leaves the field, so the form has gone on to the
  // next one.
  EXPECT_EQ(s.forms.current_field, kHidden);
}

TEST_F(EditorTest, PictureCharacters) {
  for (const PictureCase& c : kPictureCases) {
    SCOPED_TRACE(picture_case_trace(c));
    TestRig fresh;
    State& t = fresh.s;
    init_form_engine(t.con, t.forms);
    t.forms.form_number = add_test_form(t);
    t.forms.scratch[kPictures] = kPicturesText;
    // The numeric field is the sixth, five Enters from the first; the signed one is the last,
    // which Ctrl-End reaches directly.
    if (c.field == kDigits) {
      for (int i = 0; i < 5; ++i) fresh.keys.key(keys::kEnter);
    } else if (c.field == kSigned) {
      fresh.keys.key(keys::kCtrlEnd);
    }
    for (int i = 1; i < c.position; ++i) fresh.keys.key(keys::kRight);
    fresh.keys.key(std::string(1, c.typed));
    open_until_keys_run_out(t);
    // Makes sure that the keys led to the intended field, since the definition and the columns
    // used below are those of the current field.
    ASSERT_EQ(t.forms.current_field, c.field);
    const FieldDef& d = t.forms.field;
    const int column = d.field_column + c.position - 1;
    if (c.stored != 0) {
      EXPECT_EQ(fresh.con.char_at(d.field_row, column), static_cast<uint8_t>(c.stored));
      EXPECT_FALSE(t.forms.message_flag);
      EXPECT_EQ(fresh.row(25), "");
    } else {
      EXPECT_EQ(fresh.text_at(25, c.column, static_cast<int>(std::string(c.message).size())),
                c.message);
      EXPECT_EQ(fresh.con.char_at(25, c.column - 1), ' ');
      EXPECT_EQ(fresh.con.attr_at(25, c.column), 0x70);
      EXPECT_TRUE(t.forms.message_flag);
      // Asserted, because calling back() on an empty list of sounds would be undefined.
      ASSERT_FALSE(fresh.keys.sounds.empty());
      EXPECT_EQ(fresh.keys.sounds.back(), kMessageSound);
      EXPECT_EQ(fresh.con.cursor().row, d.field_row);
      EXPECT_EQ(fresh.con.cursor().column, column);
      EXPECT_TRUE(fresh.con.cursor().visible);
      // The refused character must not appear on the screen, not even with the message beside it.
      EXPECT_NE(fresh.con.char_at(d.field_row, column), static_cast<uint8_t>(c.typed));
    }
  }
}

TEST_F(EditorTest, PcCharactersAreShownAndStored) {
  // É and ü at the "!" and "X" positions; Ü at the "A" position is ignored silently.
  s.forms.form_number = add_test_form(s);
  s.forms.scratch[kPictures] = kPicturesText;
  // Two Rights lead to position 3. After the characters for 3 and 4 the cursor is on 5, where the
  // third one is dropped and the A stays.
  press({keys::kRight, keys::kRight, "\x90", "\x81", "\x9a", keys::kTab});
  open_until_keys_run_out(s);
  // The literal is split in two because A is a hexadecimal digit: written in one piece, the escape
  // \x81 would swallow it.
  EXPECT_EQ(s.forms.scratch[kPictures],
            "YY\x90\x81"
            "AN9#");
  EXPECT_EQ(rig.text_at(4, 10, 8),
            "YY\x90\x81"
            "AN9#");
  EXPECT_TRUE(rig.keys.sounds.empty());
  EXPECT_EQ(rig.row(25), "");
}

TEST_F(EditorTest, ARejectionDiscardsTypeAheadAndTheNextKeyClearsTheMessage) {
  s.forms.form_number = add_test_form(s);
  press(repeat(keys::kRight, 7) + Keys{"x"});
  // Keys given by type_ahead are already waiting when the message appears and are thrown away with
  // it. The 3 given by key comes later, clears the message and is typed into the field.
  rig.keys.type_ahead("1");
  rig.keys.type_ahead("2");
  rig.keys.key("3");
  open_until_keys_run_out(s);
  EXPECT_EQ(rig.text_at(4, 10, 8), "       3");
  EXPECT_EQ(rig.row(25), "");
  EXPECT_FALSE(s.forms.message_flag);
  EXPECT_EQ(rig.keys.keys_left(), 0u);
}

TEST_F(EditorTest, EndRule) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.typed);
    TestRig fresh;
    init_form_engine(fresh.s.con, fresh.s.forms);
    fresh.s.forms.form_number = 1;
    fresh.keys.key(keys::kCtrlEnd);  // to the reference, row 18, column 41
    fresh.keys.type(c.typed);
    fresh.keys.key(keys::kHome);
    fresh.keys.key(keys::kEnd);
    open_until_keys_run_out(fresh.s);
    EXPECT_EQ(fresh.s.forms.current_field, 14);
    EXPECT_EQ(fresh.con.cursor().row, 18);
    // The reference starts in column 41, so position 1 is 40 + 1.
    EXPECT_EQ(fresh.con.cursor().column, 40 + c.position);
  }
}

TEST_F(EditorTest, TextFieldsAroundLiterals) {
  for (const LiteralCase& c : literal_cases()) {
    SCOPED_TRACE(c.name);
    TestRig fresh;
    State& t = fresh.s;
    init_form_engine(t.con, t.forms);
    t.forms.form_number = add_test_form(t);
    t.forms.scratch[kDate] = "12/34/56";
    // Enter leaves the first field, so the keys of the case start on position 1 of the date.
    fresh.keys.key(keys::kEnter);
    for (const std::string& k : c.keys) fresh.keys.key(k);
    open_until_keys_run_out(t);
    EXPECT_EQ(fresh.text_at(6, 10, 8), c.shown);
  }
}

TEST_F(EditorTest, TextIsStoredWithoutTrailingBlanksExceptADate) {
  s.forms.form_number = add_test_form(s);
  // The date lacks the last digit of its year, but January 2 is valid in any year, so the cursor
  // can go on to the next field.
  press({"Y", "T", keys::kTab, "0", "1", "0", "2", "8", keys::kTab});
  open_until_keys_run_out(s);
  EXPECT_EQ(s.forms.scratch[kPictures], "YT");
  EXPECT_EQ(s.forms.scratch[kDate], "01/02/8 ");
  EXPECT_EQ(s.forms.current_field, kDayFirst);
}

TEST_F(EditorTest, HiddenFieldTakesCharactersWithoutShowingThem) {
  s.forms.form_number = add_test_form(s);
  s.forms.scratch[kHidden] = "secret";
  press(repeat(keys::kEnter, 4) + Keys{"a", "b", keys::kTab});
  open_until_keys_run_out(s);
  // The two characters replace the first two of the six held ones and the rest stays, while the
  // field on the screen remains blank.
  EXPECT_EQ(s.forms.scratch[kHidden], "abcret");
  EXPECT_EQ(rig.text_at(8, 30, 6), "      ");
}

TEST_F(EditorTest, InsToggleChangesTheCursorShape) {
  s.forms.form_number = 1;
  press({keys::kIns});
  open_until_keys_run_out(s);
  EXPECT_TRUE(s.forms.insert_mode);
  EXPECT_EQ(rig.con.cursor().shape_start, 3);
  EXPECT_EQ(rig.con.cursor().shape_stop, 7);
  rig.keys.key(keys::kIns);
  // Insert mode is kept in the engine and not in the single edit, so this new edit starts with it
  // on and Ins switches it off.
  EXPECT_THROW(edit_field(s.con, s.forms, s.trans, 1, 4), OutOfKeys);
  EXPECT_FALSE(s.forms.insert_mode);
  EXPECT_EQ(rig.con.cursor().shape_start, 6);
  EXPECT_EQ(rig.con.cursor().shape_stop, 7);
}

TEST_F(EditorTest, IgnoredKeysChangeNothing) {
  change_form_with_regular_pay(1234.5);
  // A control character, DEL, an extended key without a command, a zero byte and a character
  // beyond ASCII. The zero byte needs its length given, since a plain literal would be an empty
  // string.
  press({"\x01", "\x7f", keys::extended(30), std::string(1, '\0'), std::string("\xe9", 1)});
  open_until_keys_run_out(s);
  EXPECT_EQ(regular_pay_shown(), "  1234.50");
  EXPECT_EQ(rig.con.cursor().column, 27);
  EXPECT_EQ(s.forms.current_field, 3);
}

TEST_F(EditorTest, AnUnknownPictureCharacterEndsTheProgram) {
  CatalogueEntry e;
  e.def.field_row = 5;
  e.def.field_column = 10;
  e.def.field_type = "S";
  e.def.picture = "--";
  e.def.field_length = 2;
  // The entry is added before the size is read, so the size is the number of the new entry,
  // counted from 1. The form number below is found in the same way.
  s.forms.catalogue.push_back(e);
  s.forms.forms_table.push_back(
      {"", 1, static_cast<int>(s.forms.catalogue.size()), 0, 0, 0, FormStart::kAsHeld});
  s.forms.form_number = static_cast<int>(s.forms.forms_table.size());
  press({"a"});
  try {
    open_form(s.con, s.forms, s);
    ADD_FAILURE() << "the form returned";
  } catch (const ProgramEnd& end) {
    // The program ends with status 1 instead of going back to the form, and the message is left on
    // the screen.
    EXPECT_EQ(end.exit_status, 1);
  }
  EXPECT_NE(rig.screen().find("EDIT PICTURE TYPE - NOT FOUND"), std::string::npos) << rig.screen();
}

TEST_F(EditorTest, MessageColumns) {
  struct Case {
    const char* text;
    int column;
  };
  // The column is (81 - length) / 2, halves to even, and the blanks around a message count as part
  // of it: the 51 characters of the Y or N message give 15.
  const Case cases[] = {
      {" Only digits, signs and blanks allowed. Please re-enter. ", 12},
      {" Only digits are allowed. Please re-enter. ", 19},
      {" Only digits and signs allowed. Please re-enter. ", 16},
      {" Only the letters  A through Z  can be entered here. Please re-enter. ", 6},
      {" Only letters and the digits 0-9 can be entered. Please re-enter. ", 8},
      {" Only Y,N,T or F can be entered here. Please re-enter. ", 13},
      {" Only Y or N can be entered here. Please re-enter. ", 15},
      {"Invalid MONTH in date entered. Please re-enter.", 17},
      {"Invalid DAY in date entered.  Please re-enter.", 18},
      {"Validation error: Esc to abort, any other key to continue.", 12},
      {" Press any key for next screen ", 25},
      {"ab", 40},    // (81 - 2) / 2 = 39.5 goes to the even 40
      {"abc", 39},   // 39 exactly
      {"abcd", 38},  // 38.5 goes to 38
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts each case from an empty line and an empty log, so that neither an earlier message nor
    // its sound can be mistaken for the new one.
    clear_message_line(s.con, s.forms);
    rig.keys.sounds.clear();
    show_message(s.con, s.forms, c.text, 7, 33);
    expect_message(c.text, c.column);
    EXPECT_EQ(rig.keys.sounds, std::vector<SoundEvent>{kMessageSound});
    // The cursor ends at the row and column passed in, not behind the message, so editing can go
    // on in the field.
    EXPECT_EQ(rig.con.cursor().row, 7);
    EXPECT_EQ(rig.con.cursor().column, 33);
    EXPECT_TRUE(rig.con.cursor().visible);
  }
  // Clearing blanks columns 1 to 79 in white on the form background.
  clear_message_line(s.con, s.forms);
  EXPECT_EQ(rig.row(25), "");
  EXPECT_EQ(rig.con.attr_at(25, 1), 0x07);
  EXPECT_EQ(rig.con.attr_at(25, 79), 0x07);
  EXPECT_FALSE(rig.con.cursor().visible);
  EXPECT_EQ(rig.row(24), "");
}

TEST_F(EditorTest, ShowMessageDiscardsOnlyWaitingKeys) {
  rig.keys.type_ahead("a");
  rig.keys.type_ahead("b");
  rig.keys.key("c");
  show_message(s.con, s.forms, "x", 1, 1);
  // The a and b were waiting and are gone; the c had not been typed yet when the message was
  // shown, so it is still to come.
  EXPECT_EQ(rig.keys.keys_left(), 1u);
  EXPECT_EQ(rig.con.wait_key(), "c");
}

TEST(FormatField, NumbersAreCutToThePicture) {
  struct Case {
    const char* picture;
    const char* text;
    const char* shown;
  };
  // Digits that do not fit are cut off and not rounded: 1.239 becomes 1.23, and 12345678 keeps its
  // last six digits before the point. A text without a number counts as 0, and reading stops at a
  // blank, so "5 1234.50" gives 5.
  const Case cases[] = {
      {"######.##", "1234.5", "  1234.50"},
      {"######.##", "-5.25", "    -5.25"},
      {"######.##", " 0.500", "     0.50"},
      {"######.##", "1.239", "     1.23"},
      {"######.##", "", "     0.00"},
      {"######.##", " 923.5", "   923.50"},
      {"######.##", "-0.25", "    -0.25"},
      {"######.##", ".5", "     0.50"},
      {"######.##", "12345678", "345678.00"},
      {"######", "7", "     7"},
      {"######", " 7.9", "     7"},
      {"######", "", "     0"},
      {"#####.##", "abc", "    0.00"},
      {"#####.##", "5 1234.50", "    5.00"},
      {".##", "3.14159", ".14"},
      {".##", "0", ".00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " '" + c.text + "'");
    HeadlessBackend backend;
    Console con(backend);
    FormEngine e;
    e.field = field_def("B", c.picture, 3, 5);
    e.hidden = false;
    e.field_text = c.text;
    format_field(con, e);
    EXPECT_EQ(e.field_text, c.shown);
    // Column 5 of the screen is index 4 of the row text.
    EXPECT_EQ(con.row_text(3).substr(4, e.field_text.size()), c.shown);
    EXPECT_EQ(con.attr_at(3, 5), 0x70);
    EXPECT_FALSE(con.cursor().visible);
  }
}

TEST(FormatField, TextIsPaddedCutAndGetsItsLiterals) {
  struct Case {
    const char* picture;
    const char* text;
    const char* shown;
  };
  // Literals overwrite whatever stands in their place and move nothing aside: in "123456" the
  // slashes replace the 3 and the 6, which leaves "12/45/  ".
  const Case cases[] =
      {
          {"XXXXXX", "AB", "AB    "},   {"XXX", "ABCDEF", "ABC"},
          {"99/99/99", "", "  /  /  "}, {"99/99/99", "123456", "12/45/  "},
          {"(999)", "x1234", "(123)"},  // the literals replace what stood there
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " '" + c.text + "'");
    EXPECT_EQ(formatted_text(field_def("D", c.picture, 1, 1), c.text), c.shown);
  }
}

}  // namespace
}  // namespace quillary::testing
