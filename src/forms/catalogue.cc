// The built-in catalogue of the two transaction forms and the transfer between field
// texts and the program variables they are bound to.
#include "forms/catalogue.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "forms/field_editor.h"
#include "forms/form_engine.h"
#include "platform/console.h"
#include "platform/conversions.h"

namespace quillary {

namespace {

// These values index what values() and fields() of the transaction return, so their order must
// match the order there. kNet is 9, the upper bound is_amount tests.
enum Amount { kRegular, kPremium, kFica, kFederal, kState, kLocal, kDed1, kDed2, kDed3, kNet };

CatalogueEntry entry(int fg, int bg, int row, int column, const char* type, const char* picture,
                     const char* options, int protected_field, int computed, FieldBinding binding) {
  CatalogueEntry e;
  e.def.fg_colour = fg;
  e.def.bg_colour = bg;
  e.def.field_row = row;
  e.def.field_column = column;
  e.def.field_type = type;
  e.def.picture = picture;
  // Taken from the picture so that length and picture agree: "######.##" gives 9, "#####.##" gives
  // 8.
  e.def.field_length = static_cast<int>(e.def.picture.size());
  e.def.options = options;
  e.def.protected_field = protected_field;
  e.def.computed = computed;
  e.binding = binding;
  return e;
}

FieldBinding amount(int index) {
  return {BindingKind::kAmount, index};
}

// The amount fields shared by both forms: regular pay to net pay.
void add_amount_fields(std::vector<CatalogueEntry>& c) {
  const char* kWide = "######.##";
  const char* kNarrow = "#####.##";
  c.push_back(entry(kBlack, kLightGrey, 11, 27, "B", kWide, "@C", 0, 0, amount(kRegular)));
  c.push_back(entry(kBlack, kLightGrey, 11, 58, "B", kWide, "@C", 0, 0, amount(kPremium)));
  c.push_back(entry(kBlack, kLightGrey, 13, 28, "B", kNarrow, "@C", 0, 0, amount(kFica)));
  c.push_back(entry(kBlack, kLightGrey, 13, 59, "B", kNarrow, "@C", 0, 0, amount(kFederal)));
  c.push_back(entry(kBlack, kLightGrey, 14, 28, "B", kNarrow, "@C", 0, 0, amount(kState)));
  c.push_back(entry(kBlack, kLightGrey, 14, 59, "B", kNarrow, "@C", 0, 0, amount(kLocal)));
  c.push_back(entry(kBlack, kLightGrey, 15, 28, "B", kNarrow, "@C", 0, 0, amount(kDed1)));
  c.push_back(entry(kBlack, kLightGrey, 15, 59, "B", kNarrow, "@C", 0, 0, amount(kDed2)));
  c.push_back(entry(kBlack, kLightGrey, 16, 28, "B", kNarrow, "@C", 0, 0, amount(kDed3)));
  // Net pay is the result of the other nine amounts, hence protected and computed and without
  // "@C". It is the tenth field added here: after three leading fields it is field 13 of form 1,
  // after two it is field 12 of form 2, and net_pay_field in standard_form_table must agree.
  c.push_back(entry(kLightGrey, kBlack, 16, 58, "B", kWide, "", -1, -1, amount(kNet)));
}

// One mapping serves both directions: get_field reads through the pointer and put_field writes
// through it. A nullptr (a numeric binding or a scratch index out of range) makes get_field show
// an empty text and put_field store nothing.
std::string* text_variable(FormEngine& e, const FieldBinding& b) {
  switch (b.kind) {
    case BindingKind::kQuarterCopy:
      return &e.quarter_copy;
    case BindingKind::kEmployeeCopy:
      return &e.employee_copy;
    case BindingKind::kNameCopy:
      return &e.name_copy;
    case BindingKind::kReference:
      return &e.form_reference;
    case BindingKind::kScratch:
      if (b.index >= 0 && b.index < kScratchTexts) return &e.scratch[b.index];
      return nullptr;
    default:
      return nullptr;
  }
}

// The index is checked here because callers cast it to size_t and subscript with it unchecked.
bool is_amount(const FieldBinding& b) {
  return b.kind == BindingKind::kAmount && b.index >= 0 && b.index <= 9;
}

const CatalogueEntry* catalogue_entry(const FormEngine& e, int n, int f) {
  const FormTableEntry* form = form_entry(e, n);
  if (form == nullptr || f < 1 || f > form->field_count) return nullptr;
  // Both first_entry and f count from 1, the vector from 0: field 1 of form 2 gives 15 - 1 + 0 =
  // 14, the fifteenth entry. The test below catches a form whose entries run past the catalogue.
  const long index = static_cast<long>(form->first_entry) - 1 + (f - 1);
  if (index < 0 || index >= static_cast<long>(e.catalogue.size())) return nullptr;
  return &e.catalogue[static_cast<size_t>(index)];
}

}  // namespace

std::vector<CatalogueEntry> standard_catalogue() {
  std::vector<CatalogueEntry> c;
  // Form 1, the new transaction form: entries 1-14.
  c.push_back(entry(kCyan, kBlack, 8, 19, "S", "X", "", -1, 0, {BindingKind::kQuarterCopy, 0}));
  c.push_back(entry(kCyan, kBlack, 8, 33, "S", "XXX", "", -1, 0, {BindingKind::kEmployeeCopy, 0}));
  c.push_back(entry(kCyan, kBlack, 8, 47, "S", "XXXXXXXXXXXXXXXXXXXX", "", -1, 0,
                    {BindingKind::kNameCopy, 0}));
  add_amount_fields(c);
  c.push_back(
      entry(kBlack, kLightGrey, 18, 41, "S", "XXXXXX", "", 0, 0, {BindingKind::kReference, 0}));
  // Form 2, the transaction change form: entries 15-27.
  c.push_back(
      entry(kGreen, kBlack, 8, 24, "I", "######", "", -1, 0, {BindingKind::kTransNumber, 0}));
  c.push_back(entry(kGreen, kBlack, 8, 64, "S", "XXX", "", -1, 0, {BindingKind::kEmployeeCopy, 0}));
  add_amount_fields(c);
  c.push_back(
      entry(kBlack, kLightGrey, 18, 41, "S", "XXXXXX", "", 0, 0, {BindingKind::kReference, 0}));
  return c;
}

// The numbers follow from the order in standard_catalogue: form 1 has 3 + 10 + 1 = 14 fields, so
// form 2 starts at entry 15 and has 2 + 10 + 1 = 13. A field added to form 1 shifts first_entry of
// form 2, and one added before the amounts shifts net_pay_field too.
std::vector<FormTableEntry> standard_form_table() {
  return {
      {"QUILLIN", 14, 1, kBlack, kBlack, 13, FormStart::kNewTransaction},
      {"QUILLCG", 13, 15, kBlack, kBlack, 12, FormStart::kChangeTransaction},
  };
}

const FormTableEntry* form_entry(const FormEngine& e, int n) {
  if (n < 1 || n > static_cast<int>(e.forms_table.size())) return nullptr;
  return &e.forms_table[static_cast<size_t>(n - 1)];
}

// A plain substring search, so several options can stand in one string: "@C@H" has both.
bool has_option(const std::string& options, const char* option) {
  return options.find(option) != std::string::npos;
}

void select_form(FormEngine& e, int n) {
  const FormTableEntry* form = form_entry(e, n);
  // An unknown form resets all four settings, so nothing of the form selected before remains.
  e.field_count = form ? std::min(form->field_count, kMaxFormFields) : 0;
  e.screen_image_name = form ? form->screen_image : std::string();
  e.background_colour = form ? form->background_colour : kBlack;
  e.border_colour = form ? form->border_colour : kBlack;
}

void get_field(FormEngine& e, const TransactionRecord& trans, int n, int f) {
  const CatalogueEntry* c = catalogue_entry(e, n, f);
  if (c == nullptr) {
    // Without a catalogue entry the fetched field becomes an empty, protected, hidden one, so the
    // definition and text of the field fetched before cannot be mistaken for this one.
    e.field = FieldDef{};
    e.field.protected_field = -1;
    e.field_text.clear();
    e.hidden = true;
    return;
  }
  // A copy: the adjustments below change the fetched field and leave the catalogue as it was.
  e.field = c->def;
  e.field.field_length = static_cast<int>(e.field.picture.size());
  e.hidden = has_option(e.field.options, "@H");
  if (e.field.computed != 0) e.field.protected_field = -1;
  if (c->binding.kind == BindingKind::kTransNumber) {
    e.field_text = amount_to_text(e.trans_number);
  } else if (is_amount(c->binding)) {
    e.field_text = amount_to_text(trans.values()[static_cast<size_t>(c->binding.index)]);
  } else if (const std::string* t = text_variable(e, c->binding)) {
    e.field_text = *t;
  } else {
    e.field_text.clear();
  }
}

void put_field(FormEngine& e, TransactionRecord& trans, int n, int f) {
  const CatalogueEntry* c = catalogue_entry(e, n, f);
  if (c == nullptr) return;
  if (c->binding.kind == BindingKind::kTransNumber) {
    // Rounding comes before the range test, and the test before the cast, because casting a double
    // outside the int range is undefined. A text giving 3000000000 exceeds 2147483647 and stores
    // 0.
    const double x = round_to_whole(text_to_number(e.field_text));
    constexpr double kMax = std::numeric_limits<int>::max();
    e.trans_number = std::isfinite(x) && std::fabs(x) <= kMax ? static_cast<int>(x) : 0;
  } else if (is_amount(c->binding)) {
    *trans.fields()[static_cast<size_t>(c->binding.index)] = text_to_number(e.field_text);
  } else if (std::string* t = text_variable(e, c->binding)) {
    *t = e.field_text;
  }
}

void init_form_values(FormEngine& e, FormRecords& records, int n) {
  const FormTableEntry* form = form_entry(e, n);
  if (form == nullptr) return;
  switch (form->start) {
    case FormStart::kNewTransaction:
      // substr from position 0 is valid on an empty string too, so an empty quarter or employee
      // number gives an empty copy, not an exception.
      e.quarter_copy = e.current_quarter.substr(0, 1);
      e.employee_copy = records.employee_number.substr(0, 3);
      e.name_copy = records.employee_name;
      // Clears all the amounts through pointers into the record, net pay included; trans_key and
      // posted_flag are left as they are.
      for (double* x : records.trans.fields()) *x = 0;
      e.form_reference.clear();
      break;
    // Record 1 is a placeholder, so record 8 is shown as transaction 7.
    case FormStart::kChangeTransaction:
      // The nine amounts are those of the record last read, already in records.trans.
      e.trans_number = records.trans_recno - 1;
      // trans_key is the employee number followed by the quarter digit: "0121" gives "012".
      e.employee_copy = records.trans.trans_key.substr(0, 3);
      // The net pay read from the record is dropped; recompute_net_pay derives it again from the
      // other nine amounts.
      records.trans.net_pay = 0;
      e.form_reference = records.trans.reference;
      break;
    case FormStart::kAsHeld:
      break;
  }
}

void recompute_net_pay(Console& con, FormEngine& e, TransactionRecord& t, int n) {
  const double earned = t.premium_pay + t.regular_pay;
  const double withheld = t.federal_wh + t.fica + t.state_wh + t.local_wh + t.deduction_1 +
                          t.deduction_2 + t.deduction_3;
  // Kept to the cent, as every typed amount is: a sum whose binary value lies just
  // below a cent would otherwise be shown and stored a cent short.
  t.net_pay = round_to_cent(earned - withheld);
  // net_pay is already set at this point, so a form without a net-pay field still gets the new
  // total and just skips the display.
  const FormTableEntry* form = form_entry(e, n);
  if (form == nullptr || form->net_pay_field < 1 || form->net_pay_field > form->field_count) {
    return;
  }
  // This replaces e.field, e.field_text and e.hidden with those of the net-pay field. Text typed
  // into another field must be stored with put_field before this call, and that field fetched
  // again before further use.
  get_field(e, t, n, form->net_pay_field);
  con.cursor_off();
  if (!e.hidden) format_field(con, e);
  con.cursor_on();
}

}  // namespace quillary
