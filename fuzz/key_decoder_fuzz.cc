// Fuzzes the key decoder with what a terminal can deliver: characters of any code,
// function-key codes of any value (bound ones among them) and escape sequences of any
// bytes, read the way the terminal backend reads them after a lone ESC.
//
// Every key text that comes out is empty, one character other than NUL, or NUL and a
// scan code. The state of a sequence never goes back: a sequence that is complete or
// invalid is not the start of a longer one, and every known sequence decodes to its key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/key_decoder.h"

namespace {

using namespace quillary;
using fuzzing::Input;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key_decoder_fuzz: %s\n", what);
  std::abort();
}

void check_key(const std::string& key) {
  if (key.size() > 2) fail("key text longer than two characters");
  if (key.size() == 1 && key[0] == '\0') fail("a lone NUL as a key");
  if (key.size() == 2 && key[0] != '\0') fail("a two-character key that is not extended");
}

// The terminal backend after a lone ESC: ESC [ or ESC O, then bytes below 0x80 while the
// sequence is incomplete, at most 32 in all.
void read_sequence(Input& in) {
  std::string sequence = "\x1b";
  sequence += (in.byte() & 1) ? '[' : 'O';
  KeyDecoder::Sequence state = KeyDecoder::sequence_state(sequence);
  while (state == KeyDecoder::Sequence::kIncomplete && sequence.size() < 32 && !in.empty()) {
    sequence += static_cast<char>(in.byte() & 0x7F);
    state = KeyDecoder::sequence_state(sequence);
  }
  // A sequence that ended (complete or not) is not the start of a longer one.
  if (state != KeyDecoder::Sequence::kIncomplete) {
    const KeyDecoder::Sequence after =
        KeyDecoder::sequence_state(sequence + static_cast<char>(in.byte() & 0x7F));
    if (after != KeyDecoder::Sequence::kInvalid) fail("bytes after the end of a sequence");
  }
  const std::string key = KeyDecoder::from_sequence(sequence);
  check_key(key);
  if (state != KeyDecoder::Sequence::kComplete && !key.empty()) {
    fail("an unfinished sequence decoded to a key");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool known_sequences_decode = [] {
    for (const KeySequence& seq : known_sequences()) {
      if (KeyDecoder::sequence_state(seq.bytes) != KeyDecoder::Sequence::kComplete ||
          KeyDecoder::from_sequence(seq.bytes) != keys::extended(seq.scan)) {
        fail("a known sequence does not decode to its key");
      }
    }
    return true;
  }();
  (void)known_sequences_decode;

  Input in(data, size);
  KeyDecoder decoder;
  // A few codes bound at run time, as the backend binds extended capabilities.
  for (int n = in.byte() % 4; n > 0; --n) {
    const int code = curses_key::kMax + 1 + in.byte() * 4;
    decoder.bind(code, static_cast<unsigned char>(in.byte()));
  }
  while (!in.empty()) {
    const int kind = in.byte() % 4;
    if (kind == 0) {
      // A function-key code anywhere in the library's range and beyond.
      const int code = in.byte() << 8 | in.byte();
      check_key(decoder.from_key_code(code));
      check_key(decoder.from_key_code(kPrivateKeyBase + (code & 0xFF)));
    } else if (kind == 1) {
      // A character of any code point, in the UTF-8 ranges and outside them.
      const char32_t ch = static_cast<char32_t>(in.byte()) << 16 |
                          static_cast<char32_t>(in.byte()) << 8 | in.byte();
      const std::string key = KeyDecoder::from_char(ch);
      if (key.size() > 1 || (key.size() == 1 && key[0] == '\0')) fail("character key text");
      if (ch >= 1 && ch < 0x80 && key.size() != 1) fail("an ASCII character without a key");
    } else if (kind == 2) {
      read_sequence(in);
    } else {
      // Any bytes as a whole sequence.
      const std::string bytes = "\x1b" + in.text(static_cast<size_t>(in.byte() % 40));
      check_key(KeyDecoder::from_sequence(bytes));
      (void)KeyDecoder::sequence_state(bytes);
    }
  }
  return 0;
}
