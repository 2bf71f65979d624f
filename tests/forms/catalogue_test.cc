/*
 * Compares the catalogue of form fields with a hand-written table, then checks the functions that
 * work on it. select_form picks a form, get_field and put_field carry one value between the
 * records and field_text, init_form_values sets the starting values, and recompute_net_pay derives
 * and draws the net pay. Fields are addressed by form and field number, both counted from 1, so
 * the order of the table is part of what is checked.
 */
#include "forms/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/field_table.h"
#include "forms/form_engine.h"
#include "forms/form_test_support.h"
#include "testing/test_rig.h"

namespace quillary::testing {
namespace {

// Rows are filled by position, so the members must keep the table's column order. The index counts
// for amounts alone; in other rows its 0 is a filler.
struct Expected {
  int row, column, length;
  const char* type;
  const char* picture;
  const char* options;
  int protected_field, computed, fg, bg;
  BindingKind kind;
  int index;
};

constexpr BindingKind kAmt = BindingKind::kAmount;

// The amount fields, shared by both forms.
const Expected kAmountRows[] = {
    {11, 27, 9, "B", "######.##", "@C", 0, 0, 0, 7, kAmt, 0},
    {11, 58, 9, "B", "######.##", "@C", 0, 0, 0, 7, kAmt, 1},
    {13, 28, 8, "B", "#####.##", "@C", 0, 0, 0, 7, kAmt, 2},
    {13, 59, 8, "B", "#####.##", "@C", 0, 0, 0, 7, kAmt, 3},
    {14, 28, 8, "B", "#####.##", "@C", 0, 0, 0, 7, kAmt, 4},
    {14, 59, 8, "B", "#####.##", "@C", 0, 0, 0, 7, kAmt, 5},
    {15, 28, 8, "B", "#####.##", "@C", 0, 0, 0, 7, kAmt, 6},
    {15, 59, 8, "B", "#####.##", "@C", 0, 0, 0, 7, kAmt, 7},
    {16, 28, 8, "B", "#####.##", "@C", 0, 0, 0, 7, kAmt, 8},
    {16, 58, 9, "B", "######.##", "", -1, -1, 7, 0, kAmt, 9},
};

// Entries are matched by position: 3 copies, 10 amounts and the reference make the 14 fields of
// form 1, then 2 protected fields, the same amounts and the reference make the 13 of form 2. An
// amount therefore has a field number one lower in form 2: fica is field 6 in form 1 and field 5
// in form 2.
std::vector<Expected> expected_catalogue() {
  std::vector<Expected> rows = {
      {8, 19, 1, "S", "X", "", -1, 0, 3, 0, BindingKind::kQuarterCopy, 0},
      {8, 33, 3, "S", "XXX", "", -1, 0, 3, 0, BindingKind::kEmployeeCopy, 0},
      {8, 47, 20, "S", "XXXXXXXXXXXXXXXXXXXX", "", -1, 0, 3, 0, BindingKind::kNameCopy, 0},
  };
  rows.insert(rows.end(), std::begin(kAmountRows), std::end(kAmountRows));
  rows.push_back({18, 41, 6, "S", "XXXXXX", "", 0, 0, 0, 7, BindingKind::kReference, 0});
  rows.push_back({8, 24, 6, "I", "######", "", -1, 0, 2, 0, BindingKind::kTransNumber, 0});
  rows.push_back({8, 64, 3, "S", "XXX", "", -1, 0, 2, 0, BindingKind::kEmployeeCopy, 0});
  rows.insert(rows.end(), std::begin(kAmountRows), std::end(kAmountRows));
  rows.push_back({18, 41, 6, "S", "XXXXXX", "", 0, 0, 0, 7, BindingKind::kReference, 0});
  return rows;
}

TEST(Catalogue, HoldsTheTwentySevenDefinitions) {
  const std::vector<CatalogueEntry> c = standard_catalogue();
  const std::vector<Expected> want = expected_catalogue();
  ASSERT_EQ(c.size(), 27u);
  ASSERT_EQ(want.size(), 27u);
  for (size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const FieldDef& d = c[i].def;
    const Expected& w = want[i];
    EXPECT_EQ(d.field_row, w.row);
    EXPECT_EQ(d.field_column, w.column);
    EXPECT_EQ(d.field_length, w.length);
    EXPECT_EQ(d.field_type, w.type);
    EXPECT_EQ(d.picture, w.picture);
    EXPECT_EQ(d.options, w.options);
    EXPECT_EQ(d.protected_field, w.protected_field);
    EXPECT_EQ(d.computed, w.computed);
    EXPECT_EQ(d.fg_colour, w.fg);
    EXPECT_EQ(d.bg_colour, w.bg);
    EXPECT_EQ(d.reserved_1, 0);
    EXPECT_EQ(d.reserved_2, 0);
    EXPECT_EQ(d.reserved_3, "0");
    EXPECT_EQ(d.reserved_4, "0");
    EXPECT_EQ(d.reserved_5, "");
    EXPECT_EQ(d.reserved_6, "");
    EXPECT_EQ(c[i].binding.kind, w.kind);
    if (w.kind == kAmt) {
      EXPECT_EQ(c[i].binding.index, w.index);
    }
  }
}

TEST(Catalogue, SelectForm) {
  TestRig rig;
  FormEngine& e = rig.s.forms;
  e.background_colour = 5;
  select_form(rig.s.forms, 1);
  EXPECT_EQ(e.field_count, 14);
  EXPECT_EQ(e.screen_image_name, "QUILLIN");
  EXPECT_EQ(e.background_colour, 0);
  EXPECT_EQ(e.border_colour, 0);
  select_form(rig.s.forms, 2);
  EXPECT_EQ(e.field_count, 13);
  EXPECT_EQ(e.screen_image_name, "QUILLCG");
  // An unknown form number replaces the values of form 2 with an empty form instead of keeping
  // them.
  select_form(rig.s.forms, 9);
  EXPECT_EQ(e.field_count, 0);
  EXPECT_EQ(e.screen_image_name, "");
}

TEST(Catalogue, GetFieldDerivesTheFlags) {
  TestRig rig;
  FormEngine& e = rig.s.forms;
  const int form = add_test_form(rig.s);
  get_field(rig.s.forms, rig.s.trans, form, kHidden);
  EXPECT_TRUE(e.hidden);
  // The flag is derived anew at each call: without @H in the options, the true left by kHidden
  // goes back to false.
  get_field(rig.s.forms, rig.s.trans, form, kDate);
  EXPECT_FALSE(e.hidden);
  // A computed field is protected whatever its definition says.
  e.catalogue[0].def.computed = 1;
  e.catalogue[0].def.protected_field = 0;
  e.catalogue[0].def.options = "@C@H";
  get_field(rig.s.forms, rig.s.trans, 1, 1);
  EXPECT_EQ(e.field.protected_field, -1);
  EXPECT_TRUE(e.hidden);
}

TEST(Catalogue, TransferOfAmountsAndTexts) {
  TestRig rig;
  FormEngine& e = rig.s.forms;
  rig.s.trans.regular_pay = 0.5;
  rig.s.trans.fica = 1234.567;
  rig.s.trans.net_pay = -12;
  e.form_reference = "AB";
  e.trans_number = 7;
  // get_field does not fit the number to the picture: 1234.567 keeps three decimals although field
  // 6 has the picture #####.##. A positive number starts with a blank where a negative one has its
  // sign.
  get_field(rig.s.forms, rig.s.trans, 1, 4);
  EXPECT_EQ(e.field_text, " 0.500");
  get_field(rig.s.forms, rig.s.trans, 1, 6);
  EXPECT_EQ(e.field_text, " 1234.567");
  get_field(rig.s.forms, rig.s.trans, 1, 13);
  EXPECT_EQ(e.field_text, "-12");
  get_field(rig.s.forms, rig.s.trans, 1, 14);
  EXPECT_EQ(e.field_text, "AB");
  get_field(rig.s.forms, rig.s.trans, 2, 1);
  EXPECT_EQ(e.field_text, " 7");

  // Reading stops at the first character that cannot belong to the number, so the xyz is ignored.
  e.field_text = " 75.25xyz";
  put_field(rig.s.forms, rig.s.trans, 2, 5);  // form 2 field 5 is fica
  EXPECT_DOUBLE_EQ(rig.s.trans.fica, 75.25);
  e.field_text = "     7";
  put_field(rig.s.forms, rig.s.trans, 2, 1);
  EXPECT_EQ(e.trans_number, 7);
  e.field_text = "  12.5";
  put_field(rig.s.forms, rig.s.trans, 2, 1);
  EXPECT_EQ(e.trans_number, 12);  // a half goes to the even neighbour
  // put_field keeps trailing blanks; it does not trim the text itself.
  e.field_text = "XY    ";
  put_field(rig.s.forms, rig.s.trans, 2, 13);
  EXPECT_EQ(e.form_reference, "XY    ");
  e.field_text = "JOHN";
  put_field(rig.s.forms, rig.s.trans, 1, 3);
  EXPECT_EQ(e.name_copy, "JOHN");
}

TEST(Catalogue, StartingValues) {
  TestRig rig;
  State& s = rig.s;
  FormEngine& e = s.forms;
  e.current_quarter = "3";
  // The employee number is the first three characters of the key, so the ! must not appear in the
  // copy.
  s.master.master_key = "042!";
  s.master.employee_name = "MARY SMITH";
  for (double* x : s.trans.fields()) *x = 9;
  e.form_reference = "OLD";
  init_form_values(s.forms, s, 1);
  EXPECT_EQ(e.quarter_copy, "3");
  EXPECT_EQ(e.employee_copy, "042");
  EXPECT_EQ(e.name_copy, "MARY SMITH");
  for (double x : s.trans.values()) EXPECT_EQ(x, 0);
  EXPECT_EQ(e.form_reference, "");

  // Form 2 shows the record number less one, 8 - 1 = 7, and takes the employee from the
  // transaction key 0172, not from the master key 042!.
  s.trans_recno = 8;
  s.trans.trans_key = "0172";
  s.trans.reference = "CHK 12";
  // The ten amounts become 10 to 100. The ninth, deduction_3, keeps its 90, while the tenth,
  // net_pay, loses its 100.
  for (size_t i = 0; i < 10; ++i) *s.trans.fields()[i] = 10.0 * static_cast<double>(i + 1);
  init_form_values(s.forms, s, 2);
  EXPECT_EQ(e.trans_number, 7);
  EXPECT_EQ(e.employee_copy, "017");
  EXPECT_EQ(e.form_reference, "CHK 12");
  EXPECT_EQ(s.trans.deduction_3, 90);
  EXPECT_EQ(s.trans.net_pay, 0);
}

TEST(Catalogue, NetPayIsSummedLeftToRightAndKeptToTheCent) {
  TestRig rig;
  State& s = rig.s;
  // The order of the withholding sum shows at this size: (1e16 + 1) + 1 stays 1e16.
  s.trans.regular_pay = 2e16;
  // Adding the two 1s first would give 1e16 + 2 and a net pay of 1e16 - 2, so that order of
  // additions fails the test.
  s.trans.federal_wh = 1e16;
  s.trans.fica = 1;
  s.trans.state_wh = 1;
  recompute_net_pay(s.con, s.forms, s.trans, 1);
  EXPECT_EQ(s.trans.net_pay, 1e16);

  s.trans.clear();
  s.trans.regular_pay = 1000;
  // 1000.125 - 77 = 923.125 has an exact binary form, so the rounding meets a true half.
  s.trans.premium_pay = 0.125;
  s.trans.fica = 76.5;
  s.trans.deduction_3 = 0.5;
  recompute_net_pay(s.con, s.forms, s.trans, 1);
  // 923.125 is kept to the cent, its half away from zero.
  EXPECT_EQ(s.trans.net_pay, 923.13);
  EXPECT_EQ(rig.text_at(16, 58, 9), "   923.13");
  EXPECT_EQ(rig.con.attr_at(16, 58), 0x07);
  EXPECT_TRUE(rig.con.cursor().visible);
  // Form 2 shows it in its field 12, the same place.
  rig.con.clear_screen();
  recompute_net_pay(s.con, s.forms, s.trans, 2);
  EXPECT_EQ(rig.text_at(16, 58, 9), "   923.13");

  // A sum whose binary value lies just below a cent: 99.89999999999999.
  s.trans.clear();
  s.trans.regular_pay = 100.10;
  s.trans.fica = 0.20;
  recompute_net_pay(s.con, s.forms, s.trans, 1);
  // The exact comparison shows that the stored value is rounded, not just its text on the screen.
  EXPECT_EQ(s.trans.net_pay, 99.9);
  EXPECT_EQ(rig.text_at(16, 58, 9), "    99.90");
}

}  // namespace
}  // namespace quillary::testing
