// Field definitions of the form catalogue, the binding of each field to a program
// variable, and the per-form settings. A form is an ordered list of fields numbered
// from 1; field f of a form is catalogue entry first_entry + f - 1.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

namespace quillary {

// A form has at most this many fields (the navigation table has room for 1 to 128).
inline constexpr int kMaxFormFields = 128;
// Row, column and length of a protected field in the navigation table.
inline constexpr int kNavProtected = 255;

// One field definition: the sixteen items, in the order they are always read.
struct FieldDef {
  int fg_colour = kLightGrey;  // 0-15
  int bg_colour = kBlack;      // 0-7
  int field_row = 1;           // 1-25
  int field_column = 1;        // 1-80, first position of the field
  std::string field_type;      // "S" text; "I", "G", "R", "B" numeric; "D" date; other: text
  std::string picture;         // one character per position
  int field_length = 0;        // equal to the length of the picture
  std::string options;      // any of "@C" (recompute after exit), "@H" (hidden), "@E" (day first)
  int protected_field = 0;  // -1: shown, never edited, skipped by navigation; 0: editable
  int computed = 0;         // nonzero: value computed by the form (forces protected_field -1)
  int reserved_1 = 0;
  int reserved_2 = 0;
  std::string reserved_3 = "0";
  std::string reserved_4 = "0";
  std::string reserved_5;
  std::string reserved_6;
};

// The program variable a field shows and stores.
enum class BindingKind {
  kQuarterCopy,   // the form's copy of the payroll quarter (text)
  kEmployeeCopy,  // the form's copy of the employee number (text)
  kNameCopy,      // the form's copy of the employee name (text)
  kTransNumber,   // the transaction number (integer)
  kAmount,        // amount `index` (0-9, regular_pay..net_pay) of the working transaction
  kReference,     // form_reference (text)
  kScratch,       // the engine's scratch text `index` (for forms defined outside the program)
};

struct FieldBinding {
  BindingKind kind = BindingKind::kScratch;
  int index = 0;
};

struct CatalogueEntry {
  FieldDef def;
  FieldBinding binding;
};

// How init_form_values sets the bound variables before a form is shown.
enum class FormStart {
  kNewTransaction,     // copies from the employee record, amounts zero, reference empty
  kChangeTransaction,  // copies from the transaction last read
  kAsHeld,             // nothing: the variables keep what they hold
};

struct FormTableEntry {
  std::string screen_image;  // base name without ".SCR"; empty: the screen is only cleared
  int field_count = 0;
  int first_entry = 1;  // catalogue entry (from 1) of field 1
  int background_colour = kBlack;
  int border_colour = kBlack;
  int net_pay_field = 0;  // field showing net_pay, 0 when the form has none
  FormStart start = FormStart::kAsHeld;
};

// The built-in catalogue: 27 entries, form 1 in entries 1-14, form 2 in entries 15-27.
std::vector<CatalogueEntry> standard_catalogue();
// The built-in forms: index 0 is form 1, index 1 form 2.
std::vector<FormTableEntry> standard_form_table();

}  // namespace quillary
