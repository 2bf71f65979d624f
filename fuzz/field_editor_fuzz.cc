// Fuzzes the form field editor: one field of every type ("S", the numeric "I", "G",
// "R", "B", the date "D" and an unknown type) with any picture of the eight picture
// characters and literals (a stray character now and then), any options, place and
// starting value, edited with any key sequence: key by key through FieldEdit, then
// through edit_field on the headless console, field after field until the keys run out.
//
// Every key must leave the text no longer than the field and the cursor inside the field
// (behind it only when the edit is over); an
// unknown picture character ends the program (ProgramEnd), which is an ending, not a
// failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/transaction_file.h"
#include "forms/field_editor.h"
#include "forms/form_engine.h"
#include "forms/navigation.h"
#include "fuzz_input.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "testing/headless.h"

namespace {

using namespace quillary;
using fuzzing::Input;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "field_editor_fuzz: %s\n", what);
  std::abort();
}

const char* const kTypes[] = {"S", "I", "G", "R", "B", "D", "X"};
const char* const kOptions[] = {"", "@C", "@H", "@E", "@H@E"};

std::string picture(Input& in, int length) {
  static const char kPictureCharacters[] = "YL!XAN9#./-,() ";
  std::string p;
  for (int i = 0; i < length; ++i) {
    const int b = in.byte();
    p += b == 0xFF ? static_cast<char>(in.byte())
                   : kPictureCharacters[b % (sizeof kPictureCharacters - 1)];
  }
  return p;
}

void check_edit(const FieldEdit& edit) {
  const int length = edit.field.field_length;
  // Never longer than the field; one shorter after a number was brought to a picture
  // that ends in its point (the point goes only with decimals).
  if (static_cast<int>(edit.field_text.size()) > length) fail("text length");
  // A decimal point typed where the point has no place left ends the edit with the
  // cursor behind the field.
  if (edit.p < 1 || edit.p > (edit.done ? length + 2 : length)) fail("cursor outside the field");
  if (edit.dp < 1 || edit.dp > length + 1) fail("decimal point position");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Input in(data, size);
  CatalogueEntry entry;
  FieldDef& def = entry.def;
  def.fg_colour = in.in(0, 15);
  def.bg_colour = in.in(0, 7);
  def.field_row = in.in(1, 25);
  def.field_column = in.in(1, 80);
  def.field_type = kTypes[in.byte() % 7];
  def.field_length = in.in(1, std::min(40, 81 - def.field_column));
  def.picture = picture(in, def.field_length);
  def.options = kOptions[in.byte() % 5];
  def.protected_field = (in.byte() % 8 == 0) ? -1 : 0;
  const int binding = in.byte() % 4;
  if (binding == 0) {
    entry.binding = {BindingKind::kAmount, in.in(0, 9)};
  } else if (binding == 1) {
    entry.binding = {BindingKind::kTransNumber, 0};
  } else if (binding == 2) {
    entry.binding = {BindingKind::kReference, 0};
  } else {
    entry.binding = {BindingKind::kScratch, in.in(0, kScratchTexts - 1)};
  }
  const std::string start_text = in.text(static_cast<size_t>(in.in(0, def.field_length + 2)));
  // Finite amounts only: what a damaged amount does is the business of the record
  // readers, not of the editor.
  const double amount = static_cast<int16_t>(in.byte() << 8 | in.byte()) * (in.in(1, 1000) / 100.0);
  const bool insert = in.byte() & 1;
  const size_t keys_at = size - in.left();

  // The edit alone, key by key.
  {
    Input keys(data + keys_at, size - keys_at);
    FieldEdit edit(def, formatted_text(def, start_text), insert);
    CommandKeys command_keys{};
    fill_command_keys(command_keys);
    while (!keys.empty() && !edit.done) {
      const std::string key = fuzzing::next_key(keys);
      const EditOutcome outcome = edit.apply(key, is_command_key(command_keys, key));
      if (outcome == EditOutcome::kUnknownPicture) break;
      check_edit(edit);
    }
    if (edit.done) {
      edit.finish(fuzzing::next_key(keys));
      if (static_cast<int>(edit.field_text.size()) > def.field_length) fail("finished text");
      (void)edit.stored_text();
    }
  }

  // On the console, as a form of one field.
  HeadlessBackend backend;
  Console con(backend);
  FormEngine e;
  fill_command_keys(e.command_keys);
  e.insert_mode = insert;
  const int first = static_cast<int>(e.catalogue.size()) + 1;
  e.catalogue.push_back(entry);
  e.forms_table.push_back({"", 1, first, 0, 0, 0, FormStart::kAsHeld});
  const int form = static_cast<int>(e.forms_table.size());
  TransactionRecord trans;
  *trans.fields()[static_cast<size_t>(
      entry.binding.kind == BindingKind::kAmount ? entry.binding.index : 0)] = amount;
  e.trans_number = static_cast<int>(amount);
  e.form_reference = start_text;
  for (std::string& t : e.scratch) t = start_text;
  Input keys(data + keys_at, size - keys_at);
  while (!keys.empty()) backend.key(fuzzing::next_key(keys));
  try {
    for (int n = 0; n < 16 && backend.keys_left() > 0; ++n) edit_field(con, e, trans, form, 1);
  } catch (const OutOfKeys&) {
  } catch (const ProgramEnd&) {
  }
  return 0;
}
