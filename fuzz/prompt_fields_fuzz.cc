// Fuzzes the prompt-field editor: a table of up to fifteen fields of every type ("A",
// "N", "U", "P" with a mask of punctuation, and unknown types), any size and place on
// the screen, any default text and links, edited with any key sequence on the headless
// console until the keys run out.
//
// Input: byte 0 is the number of fields, then each field's shape, mask and default
// text; the rest are keys. Every edit must keep the buffer the field's length, the
// cursor and the count of cells taken inside it and the accepted text no longer than
// the field; run_prompt_fields must end every field's edit with a value that fits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/console.h"
#include "screens/prompt_fields.h"
#include "testing/headless.h"

namespace {

using namespace quillary;
using fuzzing::Input;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "prompt_fields_fuzz: %s\n", what);
  std::abort();
}

const char* const kTypes[] = {"A", "N", "U", "P", "P", "X", ""};

std::string mask_text(Input& in, int length) {
  static const char kMaskCharacters[] = " /-.,:()#";
  std::string mask;
  const int n = in.in(0, length + 2);
  for (int i = 0; i < n; ++i) mask += kMaskCharacters[in.byte() % (sizeof kMaskCharacters - 1)];
  return mask;
}

void check_state(const PromptEditState& e) {
  const int length = e.length();
  if (static_cast<int>(e.buffer().size()) != length) fail("buffer length");
  if (e.offset() < 0 || e.offset() > length) fail("cursor outside the field");
  if (e.key_offset() < 0 || e.key_offset() > length) fail("key offset outside the field");
  if (e.count() < 0 || e.count() > length) fail("count of cells");
  if (static_cast<int>(e.text().size()) > std::max(length, static_cast<int>(e.current().size()))) {
    fail("accepted text longer than the field");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Input in(data, size);
  const int n = in.in(1, 15);
  PromptTable table;
  for (int i = 1; i <= n; ++i) {
    const int row = in.in(1, 25);
    const int column = in.in(1, 80);
    const int length = in.in(0, 81 - column);
    PromptField& f = table.define(i, row, column, length, kTypes[in.byte() % 7]);
    if (in.byte() & 1) f.mask = mask_text(in, length);
    f.default_text = in.text(static_cast<size_t>(in.in(0, length + 2)));
    f.link_left = in.in(0, 16);
    f.link_right = in.in(0, 16);
    f.link_up = in.in(0, 16);
    f.link_down = in.in(0, 16);
  }
  table.escape_allowed = in.byte() & 1;
  const size_t keys_at = size - in.left();

  // The edit state alone, key by key, over field 1.
  {
    Input keys(data + keys_at, size - keys_at);
    PromptEditState edit(table[1], table[1].default_text, table.escape_allowed);
    check_state(edit);
    while (!keys.empty()) {
      const PromptKeyOutcome outcome = edit.apply(fuzzing::next_key(keys));
      check_state(edit);
      if (outcome == PromptKeyOutcome::kEnded || outcome == PromptKeyOutcome::kEscaped) break;
    }
  }

  // The whole table on the console.
  HeadlessBackend backend;
  Console con(backend);
  Input keys(data + keys_at, size - keys_at);
  while (!keys.empty()) backend.key(fuzzing::next_key(keys));
  try {
    for (int run = 0; run < 8; ++run) {
      // A value is what was typed, or the text offered (the default, on the first run).
      std::string defaults[16];
      for (int i = 1; i <= n; ++i) defaults[i] = table[i].default_text;
      run_prompt_fields(con, table, n);
      for (int i = 1; i <= n; ++i) {
        if (table[i].value.size() > static_cast<size_t>(std::max(table[i].length, 0)) &&
            table[i].value != defaults[i]) {
          fail("value longer than its field");
        }
      }
    }
  } catch (const OutOfKeys&) {
  }
  return 0;
}
