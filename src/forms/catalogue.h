// The form catalogue at work: selecting a form, moving a field's value between its
// bound variable and field_text, the starting values and the computed net pay.
#pragma once

#include <string>

namespace quillary {

class Console;
struct FormEngine;
struct FormTableEntry;
struct FormRecords;
struct TransactionRecord;

// The forms-table entry of form n, or nullptr when there is no such form.
const FormTableEntry* form_entry(const FormEngine& e, int n);

// Sets field_count, the screen image name and the background and border colours of
// form n. An unknown form has no fields and no image.
void select_form(FormEngine& e, int n);
// Fetches the definition of field f of form n into e.field and its value into
// field_text (a text unchanged, a number through amount_to_text); sets hidden from "@H"
// and protected_field to -1 when the field is computed. The amounts are those of the
// working transaction trans.
// REQUIRES: 1 <= f <= field_count of form n.
void get_field(FormEngine& e, const TransactionRecord& trans, int n, int f);
// Stores field_text into the bound variable of field f of form n (a text unchanged, an
// amount of trans through text_to_number, the transaction number as a whole number).
void put_field(FormEngine& e, TransactionRecord& trans, int n, int f);
// Sets the bound variables of form n before it is shown, from the form's records: the
// employee, the working transaction and its record number.
void init_form_values(FormEngine& e, FormRecords& records, int n);
// net_pay = (premium + regular) - (federal + fica + state + local + three deductions),
// summed left to right and rounded to the cent (halves away from zero); redisplays the
// form's net-pay field.
void recompute_net_pay(Console& con, FormEngine& e, TransactionRecord& trans, int n);

bool has_option(const std::string& options, const char* option);

}  // namespace quillary
