/*
 * Drives the form engine with scripted keys and checks the screen, the stored values and the
 * sounds. A test queues keys with press, then opens a form: open_form returns when a key ends the
 * form, while open_until_keys_run_out expects the OutOfKeys exception and leaves the form as it
 * stood waiting. A later opening starts again at the first field, so a test that goes further
 * repeats its earlier keys. The images must be in the current directory and the records set before
 * a form is opened.
 */
#include "forms/form_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/field_editor.h"
#include "forms/form_test_support.h"
#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary::testing {
namespace {

const char* kValidationPrompt = "Validation error: Esc to abort, any other key to continue.";
const char* kMonthMessage = "Invalid MONTH in date entered. Please re-enter.";

// Holds the rig with the form images installed and one employee set, so that a test needs little
// more than a form number and keys.
class FormDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_screen_images();
    init_form_engine(s.con, s.forms);
    s.forms.current_quarter = "2";
    s.master.master_key = "007!";
    s.master.employee_name = "JOHN DOE";
  }
  // Keys are only queued here; the next opening of a form reads them.
  void press(const Keys& keys) {
    for (const std::string& k : keys) rig.keys.key(k);
  }
  // attr holds the background in its upper four bits and the foreground in the lower ones: colour
  // 0 on 7 gives 0x70, 7 on 0 gives 0x07.
  void expect_cells(int row, int column, const std::string& text, uint8_t attr) {
    EXPECT_EQ(rig.text_at(row, column, static_cast<int>(text.size())), text)
        << "row " << row << " column " << column;
    for (int c = column; c < column + static_cast<int>(text.size()); ++c) {
      EXPECT_EQ(rig.con.attr_at(row, c), attr) << "row " << row << " column " << c;
    }
  }
  // The test form with a wrong date in its month-first date field.
  void test_form_with_date(const std::string& date) {
    s.forms.form_number = add_test_form(s);
    s.forms.scratch[kDate] = date;
    // A blank date passes the checks, so only the month-first date can keep the form from ending.
    s.forms.scratch[kDayFirst] = "  /  /  ";
  }

  TestRig rig;
  // Members are initialised in declaration order, so rig must stay above the reference into it.
  State& s = rig.s;
};

TEST_F(FormDriverTest, NewTransactionFormOpens) {
  s.forms.form_number = 1;
  open_until_keys_run_out(s);
  EXPECT_NE(rig.row(2).find("NEW TRANSACTION"), std::string::npos) << rig.screen();
  expect_cells(8, 19, "2", 0x03);
  expect_cells(8, 33, "007", 0x03);
  expect_cells(8, 47, "JOHN DOE            ", 0x03);
  const int amount_fields[][2] = {{11, 27}, {11, 58}};
  for (const auto& at : amount_fields) expect_cells(at[0], at[1], "     0.00", 0x70);
  const int narrow_fields[][2] = {{13, 28}, {13, 59}, {14, 28}, {14, 59},
                                  {15, 28}, {15, 59}, {16, 28}};
  for (const auto& at : narrow_fields) expect_cells(at[0], at[1], "    0.00", 0x70);
  expect_cells(16, 58, "     0.00", 0x07);
  expect_cells(18, 41, "      ", 0x70);
  EXPECT_EQ(rig.row(25), "");
  // Fields 1 to 3 are protected, so the first stop is field 4, and the cursor stands on its first
  // cell.
  EXPECT_EQ(s.forms.current_field, 4);
  const CursorState& cur = rig.con.cursor();
  EXPECT_EQ(cur.row, 11);
  EXPECT_EQ(cur.column, 27);
  EXPECT_TRUE(cur.visible);
  EXPECT_EQ(cur.shape_start, 6);
  EXPECT_EQ(cur.shape_stop, 7);
}

// 100.10 - 0.20 is 99.89999999999999 in binary: the net pay is kept to the cent however
// the form is left (Tab, Enter, F10).
TEST_F(FormDriverTest, NetPayIsKeptToTheCentForEveryWayOut) {
  for (const std::string& way_out : {keys::kTab, keys::kEnter, keys::kF10}) {
    SCOPED_TRACE(way_out);
    s.trans.clear();
    s.forms.form_number = 1;
    // Two Tabs lead from regular pay in field 4 over premium pay to fica in field 6.
    press({"1", "0", "0", ".", "1", "0", keys::kTab, keys::kTab, ".", "2", "0", way_out});
    // Enter and F10 may end the form, Tab waits for the next key.
    try {
      open_form(s.con, s.forms, s);
    } catch (const OutOfKeys&) {
    }
    // The transaction is copied back by a destructor, so it is up to date here even after
    // OutOfKeys.
    EXPECT_EQ(s.trans.net_pay, 99.9);
    EXPECT_EQ(rig.text_at(16, 58, 9), "    99.90");
  }
}

TEST_F(FormDriverTest, NetPayFollowsEveryAmount) {
  s.forms.form_number = 1;
  press({"1", "0", "0", "0", keys::kTab, keys::kTab, "7", "6", ".", "5", "0", keys::kTab});
  open_until_keys_run_out(s);
  EXPECT_EQ(rig.text_at(16, 58, 9), "   923.50");
  EXPECT_EQ(s.trans.regular_pay, 1000);
  EXPECT_EQ(s.trans.fica, 76.5);
  EXPECT_EQ(s.trans.net_pay, 923.5);
  EXPECT_EQ(s.forms.current_field, 7);
}

TEST_F(FormDriverTest, EscAndF8LeaveAtOnceWithTheTypedValueStored) {
  for (const std::string& key : {keys::kEsc, keys::kF8}) {
    SCOPED_TRACE(::testing::PrintToString(key));
    rig.keys.sounds.clear();
    s.forms.form_number = 1;
    // Three Enters lead from field 4 to federal_wh in field 7; the 12 is stored although no Enter
    // or Tab completes it.
    press(repeat(keys::kEnter, 3) + Keys{"1", "2", key});
    open_form(s.con, s.forms, s);
    EXPECT_EQ(s.forms.form_exit_key, key);
    EXPECT_EQ(s.forms.current_field, 7);
    EXPECT_EQ(s.trans.federal_wh, 12);
    EXPECT_EQ(rig.row(25), "");
  }
}

TEST_F(FormDriverTest, EndingKeysEndTheFormFromAnyField) {
  struct Case {
    std::string key;
    int enters;  // Enter presses before the key: field 4 + enters (13 is skipped)
  };
  const std::vector<Case> cases = {
      {keys::kF10, 0}, {keys::kF10, 4}, {keys::kF10, 9}, {keys::kF2, 1}, {keys::kF3, 2},
      {keys::kF4, 3},  {keys::kF5, 5},  {keys::kF6, 6},  {keys::kF7, 7}, {keys::kF9, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key) + " after " + std::to_string(c.enters));
    s.forms.form_number = 1;
    press(repeat(keys::kEnter, c.enters) + Keys{c.key});
    open_form(s.con, s.forms, s);
    EXPECT_EQ(s.forms.form_exit_key, c.key);
    // Nine Enters would reach 4 + 9 = 13, the protected net pay, so the stop is field 14; four
    // Enters reach field 8.
    const int field = 4 + c.enters + (c.enters >= 9 ? 1 : 0);
    EXPECT_EQ(s.forms.current_field, field);
    EXPECT_EQ(rig.keys.keys_left(), 0u);
  }
}

TEST_F(FormDriverTest, ReferenceIsStoredWithoutTrailingBlanks) {
  s.forms.form_number = 1;
  // Ctrl-End goes to the last editable field, the reference in field 14, where Enter ends the
  // form.
  press({keys::kCtrlEnd, "A", "B", keys::kEnter});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.forms.form_exit_key, keys::kEnter);
  EXPECT_EQ(s.forms.form_reference, "AB");
}

TEST_F(FormDriverTest, PassingOverAProtectedFieldStoresItsShownText) {
  // Premium pay 0.125 is never visited: Down goes 3, 5, 7, 9, 11 in the left column.
  s.trans_recno = 2;
  s.trans.trans_key = "0071";
  s.trans.premium_pay = 0.125;
  s.forms.form_number = 2;
  // Form 2 starts in field 3, one lower than form 1; Down keeps to the column and so adds 2 to the
  // field number.
  press(repeat(keys::kDown, 4));
  open_until_keys_run_out(s);
  EXPECT_EQ(s.forms.current_field, 11);
  EXPECT_EQ(s.trans.net_pay, 0.13);
  EXPECT_EQ(rig.text_at(16, 58, 9), "     0.13");
  // Enter on 11 passes over the net pay, which is stored as shown.
  press(repeat(keys::kDown, 4) + Keys{keys::kEnter});
  open_until_keys_run_out(s);
  EXPECT_EQ(s.forms.current_field, 13);
  EXPECT_EQ(s.trans.net_pay, 0.13);
  // Premium pay keeps its third decimal because its field was never entered; net pay was rounded
  // from 0.125 to 0.13.
  EXPECT_EQ(s.trans.premium_pay, 0.125);
}

TEST_F(FormDriverTest, TheStartPassesOverTheCopiesAndPadsTheName) {
  s.forms.form_number = 1;
  open_until_keys_run_out(s);
  // A protected field is stored back as shown when it is passed over: 8 characters of name and 12
  // blanks fill its 20 cells.
  EXPECT_EQ(s.forms.name_copy, "JOHN DOE            ");
  EXPECT_EQ(s.forms.employee_copy, "007");
  EXPECT_EQ(s.forms.quarter_copy, "2");
}

TEST_F(FormDriverTest, ChangeFormShowsTheTransaction) {
  s.trans_recno = 8;
  s.trans.trans_key = "0421";
  s.trans.reference = "REF1  ";
  const double amounts[] = {1000, 50, 76.5, 100, 20, 5, 1, 2, 3, 9999};
  for (size_t i = 0; i < 10; ++i) *s.trans.fields()[i] = amounts[i];
  s.forms.form_number = 2;
  // The old 1000.00 does not stay behind the typed digits: 2000 is the whole new amount, and Enter
  // goes on to field 4.
  press({"2", "0", "0", "0", keys::kEnter});
  open_until_keys_run_out(s);
  EXPECT_NE(rig.row(2).find("CHANGE A TRANSACTION"), std::string::npos) << rig.screen();
  expect_cells(8, 24, "     7", 0x02);
  expect_cells(8, 64, "042", 0x02);
  expect_cells(11, 58, "    50.00", 0x70);
  expect_cells(15, 59, "    2.00", 0x70);
  expect_cells(18, 41, "REF1  ", 0x70);
  // 2050 + 50 - (100 + 76.5 + 20 + 5 + 1 + 2 + 3), not the stored 9999.
  expect_cells(16, 58, "  1842.50", 0x07);
  EXPECT_EQ(s.trans.regular_pay, 2000);
  EXPECT_EQ(s.trans.net_pay, 1842.5);
  EXPECT_EQ(s.forms.current_field, 4);
  EXPECT_EQ(s.forms.trans_number, 7);
}

TEST_F(FormDriverTest, AMissingImageLeavesAWorkingForm) {
  ASSERT_EQ(::unlink("QUILLCG.SCR"), 0);
  s.trans_recno = 3;
  s.trans.trans_key = "0011";
  s.forms.form_number = 2;
  press({"5", keys::kF10});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(rig.row(24), " File QUILLCG.SCR not found in current directory");
  // The fields are still drawn, record 3 giving number 2, while row 2 lacks the image's title.
  EXPECT_EQ(rig.text_at(8, 24, 6), "     2");
  EXPECT_EQ(rig.row(2), "");
  EXPECT_EQ(s.forms.form_exit_key, keys::kF10);
  EXPECT_EQ(s.trans.regular_pay, 5);
}

TEST_F(FormDriverTest, ClosingPassReturnsToAWrongDate) {
  test_form_with_date("13/01/89");
  // Enter on the last field asks for the end, which runs the checks over the fields; month 13
  // sends the form back to field 2.
  press({keys::kCtrlEnd, keys::kEnter});
  open_until_keys_run_out(s);
  EXPECT_EQ(s.forms.current_field, kDate);
  EXPECT_FALSE(s.forms.end_request);
  EXPECT_EQ(rig.text_at(25, 17, 47), kMonthMessage);
  EXPECT_EQ(rig.con.cursor().row, 6);
  EXPECT_EQ(rig.con.cursor().column, 10);
  EXPECT_EQ(rig.keys.sounds, std::vector<SoundEvent>{kMessageSound});
}

TEST_F(FormDriverTest, F10WithAWrongDateAsksAndEscEndsTheForm) {
  test_form_with_date("13/01/89");
  press({keys::kF10});
  open_until_keys_run_out(s);
  // The date message was cleared for the prompt.
  EXPECT_EQ(rig.text_at(25, 12, 58), kValidationPrompt);
  EXPECT_EQ(rig.con.char_at(25, 11), ' ');
  EXPECT_EQ(rig.con.char_at(25, 70), ' ');
  EXPECT_EQ(rig.con.attr_at(25, 12), 0x70);
  EXPECT_EQ(rig.keys.sounds, (std::vector<SoundEvent>{kMessageSound, kMessageSound}));

  // The first run was left by an exception, so F10 is pressed again before Esc can answer the
  // prompt.
  press({keys::kF10, keys::kEsc});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.forms.form_exit_key, keys::kEsc);
  EXPECT_EQ(rig.row(25), "");
  EXPECT_FALSE(s.forms.message_flag);
}

TEST_F(FormDriverTest, AnyOtherKeyAtThePromptGoesBackToTheDate) {
  test_form_with_date("13/01/89");
  press({keys::kF10, "x"});
  open_until_keys_run_out(s);
  EXPECT_EQ(s.forms.current_field, kDate);
  // The key given at the prompt is recorded even though the form goes on, so form_exit_key alone
  // does not tell that a form has ended.
  EXPECT_EQ(s.forms.form_exit_key, "x");
  EXPECT_EQ(rig.text_at(25, 17, 47), kMonthMessage);
  EXPECT_EQ(rig.con.cursor().row, 6);
  EXPECT_EQ(rig.con.cursor().column, 10);

  // Correcting the month lets F10 end the form.
  press({keys::kF10, "x", "0", "1", keys::kF10});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.forms.form_exit_key, keys::kF10);
  EXPECT_EQ(s.forms.scratch[kDate], "01/01/89");
  EXPECT_EQ(s.forms.current_field, kDate);
}

TEST_F(FormDriverTest, F10RightAfterTypingAWrongDate) {
  test_form_with_date("");
  press({keys::kEnter, "1", "3", keys::kF10});
  open_until_keys_run_out(s);
  EXPECT_EQ(rig.text_at(25, 12, 58), kValidationPrompt);
  press({keys::kEnter, "1", "3", keys::kF10, keys::kEsc});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.forms.form_exit_key, keys::kEsc);
  // Leaving with Esc at the prompt does not undo the wrong date; it stays as typed, with the
  // slashes of the picture.
  EXPECT_EQ(s.forms.scratch[kDate], "13/  /  ");
}

TEST_F(FormDriverTest, EscIgnoresAWrongDate) {
  test_form_with_date("13/01/89");
  press({keys::kEsc});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.forms.form_exit_key, keys::kEsc);
  EXPECT_TRUE(rig.keys.sounds.empty());
}

TEST_F(FormDriverTest, AValidFormPassesTheClosingPass) {
  // 29 February is valid because 1988 is a leap year. 31/12/89 is valid only with the day first,
  // since read the other way its month would be 31.
  test_form_with_date("02/29/88");
  s.forms.scratch[kDayFirst] = "31/12/89";
  press({keys::kCtrlEnd, keys::kEnter});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.forms.form_exit_key, keys::kEnter);
  EXPECT_EQ(s.forms.current_field, kTestFieldCount);
  EXPECT_TRUE(rig.keys.sounds.empty());
}

TEST_F(FormDriverTest, InsertModeStaysOnForTheNextForm) {
  s.forms.form_number = 1;
  press({keys::kIns, keys::kEsc});
  open_form(s.con, s.forms, s);
  // No init_form_engine comes between the two forms; it would switch insert mode off.
  s.forms.form_number = 2;
  s.trans_recno = 2;
  s.trans.trans_key = "0071";
  s.trans.regular_pay = 123;
  press({"9"});
  open_until_keys_run_out(s);
  EXPECT_TRUE(s.forms.insert_mode);
  EXPECT_EQ(rig.con.cursor().shape_start, 3);
  EXPECT_EQ(rig.con.cursor().shape_stop, 7);
  EXPECT_EQ(rig.text_at(11, 27, 9), "9   12.00");  // the typed 9 pushed the text right
}

TEST_F(FormDriverTest, EveryOpenReloadsTheImageAndTheValues) {
  s.forms.form_number = 1;
  press({"5", keys::kTab, keys::kEsc});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.trans.regular_pay, 5);
  rig.con.locate(2, 1);
  rig.con.write("scribble");
  s.master.employee_name = "ANN LEE";
  // Form 1 starts from zeroed amounts and a fresh copy of the name, so neither the stored 5 nor
  // JOHN DOE survives.
  open_until_keys_run_out(s);
  EXPECT_NE(rig.row(2).find("NEW TRANSACTION"), std::string::npos);
  EXPECT_EQ(rig.text_at(11, 27, 9), "     0.00");
  EXPECT_EQ(rig.text_at(8, 47, 7), "ANN LEE");
  EXPECT_EQ(s.trans.regular_pay, 0);
}

TEST_F(FormDriverTest, AFormWithoutEditableFieldsWaitsForAKey) {
  CatalogueEntry e;
  e.def.field_row = 3;
  e.def.field_column = 5;
  e.def.field_type = "S";
  e.def.picture = "XXXX";
  e.def.field_length = 4;
  e.def.protected_field = -1;
  e.binding = {BindingKind::kScratch, 1};
  s.forms.catalogue.push_back(e);
  s.forms.catalogue.push_back(e);
  // The two entries cover both ways of being protected: by the flag and by being computed.
  s.forms.catalogue.back().def.protected_field = 0;
  s.forms.catalogue.back().def.computed = 1;  // computed, hence protected
  // Entry numbers count from 1, so with two fields added the first is the size less one: 29
  // entries give 28.
  s.forms.forms_table.push_back(
      {"", 2, static_cast<int>(s.forms.catalogue.size()) - 1, 0, 0, 0, FormStart::kAsHeld});
  s.forms.form_number = static_cast<int>(s.forms.forms_table.size());
  s.forms.scratch[1] = "SHOW";
  open_until_keys_run_out(s);
  EXPECT_EQ(rig.text_at(3, 5, 4), "SHOW");
  EXPECT_EQ(rig.text_at(25, 25, 31), " Press any key for next screen ");
  EXPECT_EQ(rig.con.char_at(25, 24), ' ');
  // No field can take input, so the cursor is hidden while the form waits, and an ordinary q is
  // enough to end it.
  EXPECT_FALSE(rig.con.cursor().visible);

  press({"q"});
  open_form(s.con, s.forms, s);
  EXPECT_EQ(s.forms.form_exit_key, "q");
  EXPECT_EQ(rig.row(25), "");
  EXPECT_FALSE(s.forms.message_flag);
}

TEST_F(FormDriverTest, InitFormEngineResetsTheEngine) {
  FormEngine& e = s.forms;
  e.insert_mode = true;
  e.message_flag = true;
  e.loaded_form = 2;
  e.form_exit_key = keys::kF10;
  rig.con.locate(3, 3);
  rig.con.write("old");
  init_form_engine(s.con, s.forms);
  EXPECT_FALSE(e.insert_mode);
  EXPECT_FALSE(e.message_flag);
  EXPECT_EQ(e.loaded_form, 0);
  EXPECT_EQ(e.form_exit_key, "");
  // 79 blanks stop one short of the row: a text that reaches column 80 moves the cursor to the
  // next line.
  EXPECT_EQ(e.message_blank, std::string(79, ' '));
  EXPECT_EQ(e.command_keys[1], keys::kEsc);
  EXPECT_EQ(rig.row(3), "");
}

}  // namespace
}  // namespace quillary::testing
