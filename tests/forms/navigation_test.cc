/*
 * Checks how keys move between the fields of a form and when they end it, at two levels. Some
 * tests feed a key script to the real form loop and look at the field and the cursor it leaves
 * behind. The others fill the engine's navigation table by hand and call the search or dispatch
 * functions directly, so that the geometry is fully under the test's control. Field numbers and
 * slots count from 1 throughout, and state lives in the rig's form engine, which is why
 * current_field has to be set before a direct call.
 */
#include "forms/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/form_engine.h"
#include "forms/form_test_support.h"
#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary::testing {
namespace {

TEST(CommandKeys, TableHoldsTheThirtyOneKeysInOrder) {
  TestRig rig;
  init_form_engine(rig.s.con, rig.s.forms);
  // Slots are numbered from 1, so expected[0], Esc, is compared with slots[1] and F10 lands in
  // slot 31. An unused slot holds a string of one NUL byte, not an empty string.
  const auto& slots = rig.s.forms.command_keys;
  const Keys expected = {keys::kEsc,      keys::kTab,      keys::kBackspace, keys::kHome,
                         keys::kEnd,      keys::kDel,      keys::kIns,       keys::kShiftTab,
                         keys::kEnter,    keys::kPgDn,     keys::kPgUp,      keys::kLeft,
                         keys::kRight,    keys::kUp,       keys::kDown,      keys::kCtrlHome,
                         keys::kCtrlEnd,  keys::kCtrlLeft, keys::kCtrlRight, keys::kCtrlPgUp,
                         keys::kCtrlPgDn, keys::kF1,       keys::kF2,        keys::kF3,
                         keys::kF4,       keys::kF5,       keys::kF6,        keys::kF7,
                         keys::kF8,       keys::kF9,       keys::kF10};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(slots[i + 1], expected[i]) << i + 1;
  for (size_t i = 32; i <= 40; ++i) EXPECT_EQ(slots[i], std::string(1, '\0')) << i;
  // Scan codes as the keyboard delivers them.
  EXPECT_EQ(slots[16], std::string("\0\x77", 2));
  // Extended keys are two bytes, a NUL and a scan code. The explicit length 2 is needed because a
  // plain C string would end at the leading NUL.
  EXPECT_EQ(slots[20], std::string("\0\x84", 2));
  EXPECT_EQ(slots[31], std::string("\0\x44", 2));

  for (const std::string& k : expected) EXPECT_TRUE(is_command_key(rig.s.forms.command_keys, k));
  // The single NUL equals the filler in slots 32 to 40, so it must be refused although the table
  // contains those very bytes.
  for (const std::string& k : {std::string("a"), std::string(1, '\0'), std::string(),
                               keys::extended(133), std::string("\x04")}) {
    EXPECT_FALSE(is_command_key(rig.s.forms.command_keys, k));
  }
  // The scan stops at the first empty slot.
  rig.s.forms.command_keys[3] = std::string(1, '\0');
  // F10 still sits in slot 31, but clearing slot 3 hides it, while Tab in slot 2 is found. Command
  // keys therefore have to be stored without gaps.
  EXPECT_FALSE(is_command_key(rig.s.forms.command_keys, keys::kF10));
  EXPECT_TRUE(is_command_key(rig.s.forms.command_keys, keys::kTab));
}

// Navigation on the new transaction form, driven through the keyboard. Fields 1-3 and 13
// are protected; the editable fields are 4 (11,27) 5 (11,58) 6 (13,28) 7 (13,59)
// 8 (14,28) 9 (14,59) 10 (15,28) 11 (15,59) 12 (16,28) and 14 (18,41).
TEST(FormNavigation, NewTransactionForm) {
  struct Case {
    const char* name;
    Keys keys;
    int field;
    int row;
    int column;
  };
  const std::string kEnter = keys::kEnter;
  // Enter serves to walk to a starting field: from field 4, seven Enters reach field 11, and Down
  // then gives 12 because 13 is protected. Down from 5 at column 58 picks 7 at column 59 over 6 at
  // column 28, although both are on row 13.
  const Case cases[] = {
      {"the form starts on the first editable field", {}, 4, 11, 27},
      {"Down from 5 goes to 7, not 6", {keys::kTab, keys::kDown}, 7, 13, 59},
      {"Down from 11 skips the protected net pay", Keys(7, kEnter) + Keys{keys::kDown}, 12, 16, 28},
      {"PgDn is Down", {keys::kPgDn}, 6, 13, 28},
      {"Down from the cursor column", {"1", "2", "3", "4", "5", "6", keys::kDown}, 6, 13, 28},
      {"Up from 4 stays: only protected fields above", {keys::kUp}, 4, 11, 27},
      {"Up from 14 goes to 12", {keys::kCtrlEnd, keys::kUp}, 12, 16, 28},
      {"PgUp from 9 goes to 7", Keys(5, kEnter) + Keys{keys::kPgUp}, 7, 13, 59},
      {"Tab on 14 stays on 14", {keys::kCtrlEnd, keys::kTab}, 14, 18, 41},
      {"Shift-Tab on 4 stays", {keys::kShiftTab}, 4, 11, 27},
      {"Left on the first position of 4 stays", {keys::kLeft}, 4, 11, 27},
      {"Backspace on the first position of 4 stays", {keys::kBackspace}, 4, 11, 27},
      {"Left from 6 goes to 5 in reading order", {kEnter, kEnter, keys::kLeft}, 5, 11, 58},
      {"Ctrl-Left is previous", {kEnter, keys::kCtrlLeft}, 4, 11, 27},
      {"Right goes to the next in reading order",
       {keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kRight, keys::kRight,
        keys::kRight, keys::kRight, keys::kRight},
       4,
       11,
       35},
      {"Ctrl-Right is next", {keys::kCtrlRight}, 5, 11, 58},
      {"Tab from 12 jumps over net pay to 14", Keys(8, kEnter) + Keys{keys::kTab}, 14, 18, 41},
      {"Ctrl-Home returns to 4", Keys(5, kEnter) + Keys{keys::kCtrlHome}, 4, 11, 27},
      {"Ctrl-PgUp returns to 4", Keys(3, kEnter) + Keys{keys::kCtrlPgUp}, 4, 11, 27},
      {"Ctrl-End goes to the last field", {keys::kCtrlEnd}, 14, 18, 41},
      {"Ctrl-PgDn goes to the last field", {keys::kCtrlPgDn}, 14, 18, 41},
      {"F1 edits the same field again from its start", {kEnter, kEnter, "5", keys::kF1}, 6, 13, 28},
      {"a point in an amount moves inside the field", {"."}, 4, 11, 34},
  };
  // Each case gets a new rig, so neither the cursor nor leftover keys carry over. The form is
  // still open when the script runs out, and end_request must be false at that point: the keys
  // moved the cursor without closing the form.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRig rig;
    init_form_engine(rig.s.con, rig.s.forms);
    rig.s.forms.form_number = 1;
    for (const std::string& k : c.keys) rig.keys.key(k);
    open_until_keys_run_out(rig.s);
    EXPECT_EQ(rig.s.forms.current_field, c.field);
    EXPECT_FALSE(rig.s.forms.end_request);
    EXPECT_EQ(rig.con.cursor().row, c.row);
    EXPECT_EQ(rig.con.cursor().column, c.column);
  }
}

// Here open_form has to return by itself. If Enter on field 14 did not end the form, the loop
// would ask for a third key and the resulting OutOfKeys would fail the test.
TEST(FormNavigation, EnterOnTheLastFieldEndsTheForm) {
  TestRig rig;
  init_form_engine(rig.s.con, rig.s.forms);
  rig.s.forms.form_number = 1;
  for (const std::string& k : {keys::kCtrlEnd, keys::kEnter}) rig.keys.key(k);
  open_form(rig.s.con, rig.s.forms, rig.s);
  EXPECT_EQ(rig.s.forms.form_exit_key, keys::kEnter);
  EXPECT_EQ(rig.s.forms.current_field, 14);
}

// The direction searches on a hand-made navigation table: the current field is at row 5,
// columns 30-34 (so E = 34), the cursor on its first position (C = 30); two candidates
// share a row above (row 3) or below (row 7) and are visited in the order given.
TEST(FormNavigation, UpAndDownDifferOnlyInTheUseOfTheFieldEnd) {
  // Column is the first screen column and length the width, so {20, 12} covers columns 20 to 31
  // and reaches past C = 30, while {10, 5} ends at 14.
  struct Candidate {
    int column, length;
  };
  struct Case {
    const char* name;
    Candidate first, second;
    int up, down;  // 2 or 3: the field chosen
  };
  // The order of the candidates matters, because the second is weighed against the first as the
  // best so far. With {40, 5} then {10, 5}, up switches to field 3 and down keeps field 2; with
  // {10, 5} then {36, 5} it is the reverse.
  const Case cases[] = {
      {"both left of C: the nearer", {10, 5}, {20, 5}, 3, 3},
      {"both right of C: the nearer", {50, 5}, {40, 5}, 3, 3},
      {"f left and short, best beyond E: only up takes f", {40, 5}, {10, 5}, 3, 2},
      {"f left and reaching C", {40, 5}, {20, 12}, 3, 3},
      {"best left and short, f right before E", {10, 5}, {32, 5}, 3, 3},
      {"best left and short, f right beyond E: only down takes f", {10, 5}, {36, 5}, 2, 3},
      {"best left reaching C, f right", {20, 15}, {36, 5}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Direction 0 puts both candidates on row 3 and searches up; direction 1 puts them on row 7
    // and searches down. The columns stay the same, so a different result comes from the search
    // alone.
    for (int direction = 0; direction < 2; ++direction) {
      TestRig rig;
      FormEngine& e = rig.s.forms;
      e.field_count = 3;
      const int row = direction == 0 ? 3 : 7;
      // The leading zero in these arrays only fills index 0, since fields start at 1. In the
      // table, nav[1] holds rows, nav[2] columns and nav[3] lengths.
      const int rows[] = {0, 5, row, row};
      const int columns[] = {0, 30, c.first.column, c.second.column};
      const int lengths[] = {0, 5, c.first.length, c.second.length};
      for (int f = 1; f <= 3; ++f) {
        e.nav[1][f] = rows[f];
        e.nav[2][f] = columns[f];
        e.nav[3][f] = lengths[f];
      }
      e.current_field = 1;
      e.cursor_position = 1;
      if (direction == 0) {
        move_up(rig.s.forms);
        EXPECT_EQ(e.current_field, c.up) << "up";
      } else {
        move_down(rig.s.forms);
        EXPECT_EQ(e.current_field, c.down) << "down";
      }
    }
  }
}

TEST(FormNavigation, SearchesSkipProtectedFieldsAndPreferTheNearestRow) {
  TestRig rig;
  FormEngine& e = rig.s.forms;
  // 1 current (10, 20); 2 protected; 3 at (6, 20); 4 at (8, 60); 5 at (12, 5); 6 at (14, 20).
  const int table[][3] = {{0, 0, 0},  {10, 20, 5}, {255, 255, 255}, {6, 20, 5},
                          {8, 60, 5}, {12, 5, 3},  {14, 20, 5}};
  // A protected field is marked by 255 in its row, column and length. It keeps its number, so
  // field_count includes it.
  e.field_count = 6;
  for (int f = 1; f <= 6; ++f) {
    for (int k = 0; k < 3; ++k) e.nav[k + 1][f] = table[f][k];
  }
  e.cursor_position = 1;
  // Resets the current field to 1 before searching, so each result is measured from (10, 20) and
  // not from where the previous search ended.
  auto run = [&](void (*search)(FormEngine&)) {
    e.current_field = 1;
    search(e);
    return e.current_field;
  };
  EXPECT_EQ(run(move_up), 4);  // row 8 is nearer than row 6, whatever the column
  // Field 5 on row 12 wins although field 6 on row 14 shares the current column 20.
  EXPECT_EQ(run(move_down), 5);
  EXPECT_EQ(run(previous_field), 4);
  EXPECT_EQ(run(next_field), 5);
  // Field 6 is the last real position, but the 255 marker of field 2 is numerically larger than
  // row 14. Staying on 6 shows that the marker is not taken for a place further down.
  e.current_field = 6;
  next_field(rig.s.forms);
  EXPECT_EQ(e.current_field, 6);  // no wrap-around
  // Order follows the screen, not the field numbers: field 3 on row 6 comes before field 1 on row
  // 10, so nothing precedes it.
  e.current_field = 3;
  previous_field(rig.s.forms);
  EXPECT_EQ(e.current_field, 3);
}

TEST(FormNavigation, DispatchKeys) {
  struct Case {
    std::string key;
    int field;  // from field 2 of 4 editable fields in a row
    bool end_request;
    std::string key_after;
  };
  // A marker for an unchanged key. It cannot be the empty string, because two cases expect the key
  // to be emptied.
  const std::string kSame = "(same)";
  // The columns are the key, the field afterwards, the end request and the key afterwards.
  // Ctrl-Home and Ctrl-PgUp leave an empty key behind, and Ctrl-End and Ctrl-PgDn leave Left, so
  // code reading form_exit_key after dispatch may not see the key that was pressed.
  const std::vector<Case> cases = {
      {keys::kEnter, 3, false, kSame},
      {"", 3, false, kSame},
      {".", 3, false, kSame},
      {keys::kF1, 2, false, kSame},
      {keys::kF2, 2, true, kSame},
      {keys::kF7, 2, true, kSame},
      {keys::kF9, 2, true, kSame},
      {keys::kF10, 2, true, kSame},
      {keys::kCtrlHome, 1, false, ""},
      {keys::kCtrlPgUp, 1, false, ""},
      {keys::kCtrlEnd, 4, false, keys::kLeft},
      {keys::kCtrlPgDn, 4, false, keys::kLeft},
      {keys::kTab, 3, false, kSame},
      {keys::kShiftTab, 1, false, kSame},
      {keys::kBackspace, 1, false, kSame},
      {keys::kCtrlRight, 3, false, kSame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    TestRig rig;
    FormEngine& e = rig.s.forms;
    e.field_count = 4;
    // Four fields of width 5 on row 5, at columns 10, 20, 30 and 40. Starting on field 2 leaves a
    // neighbour on both sides, so a move either way is visible.
    for (int f = 1; f <= 4; ++f) {
      e.nav[1][f] = 5;
      e.nav[2][f] = 10 * f;
      e.nav[3][f] = 5;
    }
    e.current_field = 2;
    e.form_exit_key = c.key;
    dispatch_key(rig.s.forms);
    EXPECT_EQ(e.current_field, c.field);
    EXPECT_EQ(e.end_request, c.end_request);
    EXPECT_EQ(e.form_exit_key, c.key_after == kSame ? c.key : c.key_after);
  }
  // Going past the last field requests the end and stays on the last field.
  TestRig rig;
  rig.s.forms.field_count = 4;
  rig.s.forms.current_field = 4;
  rig.s.forms.form_exit_key = keys::kEnter;
  dispatch_key(rig.s.forms);
  EXPECT_TRUE(rig.s.forms.end_request);
  EXPECT_EQ(rig.s.forms.current_field, 4);
}

}  // namespace
}  // namespace quillary::testing
