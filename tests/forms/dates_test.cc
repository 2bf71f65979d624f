#include "forms/dates.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/field_editor.h"
#include "forms/form_engine.h"
#include "forms/form_test_support.h"
#include "platform/keys.h"
#include "testing/test_rig.h"

namespace quillary::testing {
namespace {

const char* kMonth = "Invalid MONTH in date entered. Please re-enter.";
const char* kDay = "Invalid DAY in date entered.  Please re-enter.";

TEST(DateValidation, Dates) {
  struct Case {
    const char* text;
    const char* options;
    const char* message;  // nullptr: valid
  };
  // The month is tested before the day, so "  /  /89" gets the month message although its day is
  // blank too. With the option @E the day comes first, which makes 31/12/89 valid and 12/31/89 a
  // wrong month.
  const Case cases[] = {
      {"02/29/88", "", nullptr},  // 1988 is a leap year
      {"02/29/00", "", kDay},     // 1900 is not
      {"02/29/01", "", kDay},      {"02/28/01", "", nullptr},   {"02/29/96", "", nullptr},
      {"02/30/88", "", kDay},      {"04/31/89", "", kDay},      {"04/30/89", "", nullptr},
      {"06/31/89", "", kDay},      {"09/31/89", "", kDay},      {"11/30/89", "", nullptr},
      {"12/31/89", "", nullptr},   {"01/31/89", "", nullptr},   {"01/32/89", "", kDay},
      {"13/01/89", "", kMonth},    {"00/10/89", "", kMonth},    {" 1/10/89", "", kMonth},
      {"01/ 5/89", "", kDay},      {"01/  /89", "", kDay},      {"01/00/89", "", kDay},
      {"01/-1/89", "", kDay},      {"  /  /  ", "", nullptr},  // the blank date is not tested
      {"  /  /89", "", kMonth},    {"02/29/AB", "", kDay},     // letters in the year count as 1900
      {"02/28/AB", "", nullptr},   {"31/12/89", "@E", nullptr}, {"12/31/89", "@E", kMonth},
      {"29/02/88", "@E", nullptr}, {"29/02/89", "@E", kDay},    {"31/04/89", "@C@E", kDay},
      {"  /  /  ", "@E", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.options);
    TestRig rig;
    FormEngine& e = rig.s.forms;
    e.field = FieldDef{};
    e.field.field_type = "D";
    e.field.picture = "99/99/99";
    e.field.field_length = 8;
    e.field.field_row = 6;
    // The position matters for a wrong date: the cursor must be back on the first column of the
    // field after the message.
    e.field.field_column = 10;
    e.field.options = c.options;
    e.field_text = c.text;
    validate_field(rig.s.con, rig.s.forms);
    EXPECT_EQ(e.valid, c.message == nullptr);
    if (c.message == nullptr) {
      EXPECT_EQ(rig.row(25), "");
      EXPECT_TRUE(rig.keys.sounds.empty());
    } else {
      const std::string m = c.message;
      // Messages are centred as (81 - length) / 2 with halves to even: 47 characters give 17, and
      // 46 give 17.5 and so 18.
      const int column = m == kMonth ? 17 : 18;
      EXPECT_EQ(rig.text_at(25, column, static_cast<int>(m.size())), m);
      EXPECT_EQ(rig.con.cursor().row, 6);
      EXPECT_EQ(rig.con.cursor().column, 10);
      EXPECT_EQ(rig.keys.sounds, std::vector<SoundEvent>{kMessageSound});
    }
  }
}

TEST(DateValidation, OnlyDateFieldsAreTested) {
  TestRig rig;
  FormEngine& e = rig.s.forms;
  e.field = FieldDef{};
  e.field.field_type = "S";
  // Month 13 and day 45 would both fail in a date field; in a text field they pass.
  e.field_text = "13/45/89";
  validate_field(rig.s.con, rig.s.forms);
  EXPECT_TRUE(e.valid);
  // A message already showing makes any field invalid.
  e.message_flag = true;
  validate_field(rig.s.con, rig.s.forms);
  EXPECT_FALSE(e.valid);
}

TEST(DateValidation, AShortDateTextIsReadAsBlanks) {
  TestRig rig;
  FormEngine& e = rig.s.forms;
  e.field = FieldDef{};
  e.field.field_type = "D";
  // The month 01 is good and the missing day reads as blank, so the message is the one for the
  // day.
  e.field_text = "01";
  validate_field(rig.s.con, rig.s.forms);
  EXPECT_FALSE(e.valid);
  EXPECT_NE(rig.row(25).find(kDay), std::string::npos);
}

// A wrong date typed into the test form keeps the operator on the field.
TEST(DateValidation, AWrongDateKeepsTheOperatorOnTheField) {
  TestRig rig;
  init_form_engine(rig.s.con, rig.s.forms);
  rig.s.forms.form_number = add_test_form(rig.s);
  // Enter leaves the first field of the form and brings the cursor to the date.
  rig.keys.key(keys::kEnter);
  rig.keys.type("043189");
  rig.keys.key(keys::kTab);
  open_until_keys_run_out(rig.s);
  EXPECT_EQ(rig.s.forms.current_field, kDate);
  // The wrong date is kept as typed, literals included, so the operator can correct it instead of
  // typing it again.
  EXPECT_EQ(rig.s.forms.scratch[kDate], "04/31/89");
  EXPECT_EQ(rig.text_at(25, 18, 46), kDay);
  EXPECT_EQ(rig.con.cursor().row, 6);
  EXPECT_EQ(rig.con.cursor().column, 10);
}

}  // namespace
}  // namespace quillary::testing
