// The form engine: screen-image forms with a built-in catalogue of field definitions,
// picture-driven field editing, navigation and validation.
//
// A caller sets form_number (1 new transaction, 2 transaction change), sets up the
// form's records, calls open_form and then reads form_exit_key, the working amounts
// and form_reference. The engine state that outlives one edit lives in FormEngine; the
// records it edits are the caller's (FormRecords).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "data/transaction_file.h"
#include "forms/field_table.h"

namespace quillary {

class Console;
class FileSystem;

// The records a form works on: the transaction being entered or changed (the form's
// amounts), its record number, and for a new one the employee it is for.
struct FormRecords {
  TransactionRecord trans;
  int trans_recno = 0;
  std::string employee_number;
  std::string employee_name;
};

inline constexpr int kCommandKeySlots = 40;
inline constexpr int kScratchTexts = 16;

// Command keys: slots 1-40 (index 0 unused); a slot holding "\0" is empty.
using CommandKeys = std::array<std::string, kCommandKeySlots + 1>;

struct FormEngine {
  // Variables shared with the callers.
  int form_number = 0;
  std::string form_exit_key;    // the key that ended the last edit or form; "" for none
  std::string form_reference;   // the working reference text of a transaction
  std::string current_quarter;  // "1" to "4"

  // The catalogue and the forms table. They hold the program's two forms; a caller
  // may append further entries and forms (form n is forms_table[n - 1]).
  std::vector<CatalogueEntry> catalogue = standard_catalogue();
  std::vector<FormTableEntry> forms_table = standard_form_table();

  // The engine's own bound variables.
  std::string quarter_copy;
  std::string employee_copy;
  std::string name_copy;
  int trans_number = 0;
  std::array<std::string, kScratchTexts> scratch{};

  // Where a screen image missing from the current directory is looked for next (the
  // installed share/quillary); empty for nowhere.
  std::string screen_image_fallback;

  // Settings of the selected form.
  std::string screen_image_name;
  int background_colour = kBlack;
  int border_colour = kBlack;

  // The field last fetched by get_field, with its value text and derived flag.
  FieldDef field;
  std::string field_text;
  bool hidden = false;

  // Text page chosen by detect_text_page: the cursor shapes depend on it.
  bool monochrome_page = false;

  CommandKeys command_keys{};

  // Navigation state of the open form. nav[kind][f]: kind 1 row, 2 column, 3 length.
  std::array<std::array<int, kMaxFormFields + 1>, 4> nav{};
  int field_count = 0;
  int current_field = 1;
  bool end_request = false;
  int cursor_position = 1;  // position in the field at which the last edit ended

  // Engine-wide editor state.
  bool insert_mode = false;
  bool message_flag = false;  // a message is on the message line
  std::string message_blank = std::string(79, ' ');
  int field_start = 1;
  double message_ticks = 1;

  // Driver state.
  bool any_editable = false;
  bool abandoned = false;
  bool valid = true;
  int closing_start_field = 1;
  int loaded_form = 0;
};

// Prepares the console and the engine once at program start.
void init_form_engine(Console& con, FormEngine& e);
// Runs form e.form_number once; afterwards form_exit_key holds the ending key and the
// bound variables hold the values as last stored. The form's screen image is read
// through fs; its amounts are those of records.trans.
void open_form(Console& con, FormEngine& e, FileSystem& fs, FormRecords& records);
// The form driver for form n.
void run_form(Console& con, FormEngine& e, FileSystem& fs, FormRecords& records, int n);

}  // namespace quillary
