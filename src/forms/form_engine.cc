// The form driver: opens a form, hands the current field to the editor again and again,
// validates, dispatches the ending key, and checks every field before the form ends.
#include "forms/form_engine.h"

#include "forms/catalogue.h"
#include "forms/dates.h"
#include "forms/field_editor.h"
#include "forms/navigation.h"
#include "forms/screen_image.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace quillary {

namespace {

constexpr const char* kValidationPrompt =
    "Validation error: Esc to abort, any other key to continue.";
constexpr const char* kNextScreenPrompt = " Press any key for next screen ";

// Shows a prompt on the message line, waits for a key into form_exit_key and clears
// the line again.
void prompt_on_message_line(Console& con, FormEngine& e, const char* text, bool hide_cursor) {
  show_message(con, e, text, kMessageRow, 1);
  if (hide_cursor) con.cursor_off();
  e.form_exit_key = con.wait_key();
  clear_message_line(con, e);
  e.message_flag = false;
}

// Checks every field from field 1 before the form ends. On success the end request is
// set and current_field is restored; on a failure current_field is the failing field.
void closing_pass(Console& con, FormEngine& e, const TransactionRecord& trans, int n) {
  if (e.valid) {
    e.closing_start_field = e.current_field;
    e.current_field = 1;
  }
  for (;;) {
    while (e.valid && e.current_field <= e.field_count) {
      get_field(e, trans, n, e.current_field);
      validate_field(con, e);
      if (e.valid) ++e.current_field;
    }
    if (e.valid) {
      e.current_field = e.closing_start_field;
      e.end_request = true;
      return;
    }
    e.end_request = false;
    if (e.form_exit_key != keys::kF10) return;
    clear_message_line(con, e);
    prompt_on_message_line(con, e, kValidationPrompt, false);
    if (e.form_exit_key == keys::kEsc) {
      e.end_request = true;
      return;
    }
    // Any other key: the failing field is checked again (its message returns) and,
    // F10 being gone, the pass ends there.
    e.valid = true;
  }
}

}  // namespace

void init_form_engine(Console& con, FormEngine& e) {
  // An 80 x 25 text screen, cleared.
  con.colour(kLightGrey, kBlack);
  con.clear_screen();
  fill_command_keys(e.command_keys);
  e.message_blank = std::string(79, ' ');
  e.field_start = 1;
  e.message_ticks = 1;
  detect_text_page(e);
  e.background_colour = kBlack;
  e.border_colour = kBlack;
  e.insert_mode = false;
  e.message_flag = false;
  e.loaded_form = 0;
  e.form_exit_key.clear();
  // Row 25 has no function-key labels here: it belongs to the message line.
}

void open_form(Console& con, FormEngine& e, FileSystem& fs, FormRecords& records) {
  if (e.command_keys[1].empty()) fill_command_keys(e.command_keys);
  e.loaded_form = 0;
  run_form(con, e, fs, records, e.form_number);
}

void run_form(Console& con, FormEngine& e, FileSystem& fs, FormRecords& records, int n) {
  TransactionRecord& trans = records.trans;
  select_form(e, n);
  e.current_field = 1;
  e.form_exit_key.clear();
  if (n != e.loaded_form) {
    if (!e.screen_image_name.empty()) load_screen_image(con, e, fs, e.screen_image_name);
    init_form_values(e, records, n);
    e.loaded_form = n;
  }

  e.any_editable = false;
  for (int f = 1; f <= e.field_count; ++f) {
    get_field(e, trans, n, f);
    const size_t i = static_cast<size_t>(f);
    if (e.field.protected_field == 0) {
      e.nav[1][i] = e.field.field_row;
      e.nav[2][i] = e.field.field_column;
      e.nav[3][i] = e.field.field_length;
      e.any_editable = true;
    } else {
      e.nav[1][i] = e.nav[2][i] = e.nav[3][i] = kNavProtected;
    }
    if (!e.hidden) format_field(con, e);
  }
  recompute_net_pay(con, e, trans, n);

  e.end_request = false;
  e.abandoned = false;
  e.valid = true;
  while (!e.end_request && e.any_editable) {
    edit_field(con, e, trans, n, e.current_field);
    if (e.form_exit_key == keys::kEsc || e.form_exit_key == keys::kF8) {
      e.any_editable = false;
      e.abandoned = true;
      break;
    }
    validate_field(con, e);
    if (e.valid) {
      if (has_option(e.field.options, "@C")) recompute_net_pay(con, e, trans, n);
      dispatch_key(e);
    }
    if (e.end_request || e.form_exit_key == keys::kF10) closing_pass(con, e, trans, n);
  }
  if (e.abandoned) e.any_editable = true;

  if (!e.any_editable) prompt_on_message_line(con, e, kNextScreenPrompt, true);
}

}  // namespace quillary
