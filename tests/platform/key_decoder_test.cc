/*
 * Checks how terminal input becomes key texts along three paths: raw escape sequences, curses key
 * codes and single characters. Sequences and characters are decoded without an object, while key
 * codes go through a decoder instance, because bind teaches it further codes. An empty key text
 * means that the input stands for no key. Most comparisons go through show, so that a failure
 * prints readable numbers instead of control bytes.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/keys.h"

namespace quillary {
namespace {

// Key texts print with their scan code, e.g. "0+119".
std::string show(const std::string& key) {
  // Extended keys are two bytes, a NUL and then the scan code. The cast keeps codes above 127
  // positive where char is signed: 132 would otherwise print as -124.
  if (key.size() == 2 && key[0] == '\0') {
    return "0+" + std::to_string(static_cast<unsigned char>(key[1]));
  }
  // Other texts are listed byte by byte in brackets: "a" gives "[97]" and no key gives "[]", so
  // neither can be mistaken for a scan code.
  std::string out;
  for (unsigned char c : key) out += (out.empty() ? "" : " ") + std::to_string(c);
  return "[" + out + "]";
}

std::string escaped(std::string_view bytes) {
  std::string out;
  // ESC is spelled out because printing it raw could make the terminal act on the sequence in a
  // failure message.
  for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

TEST(KeyDecoder, EscapeSequences) {
  struct Case {
    const char* bytes;
    std::string key;
  };
  // Terminals send different bytes for the same key, so one key may have several rows: Ctrl-Home
  // comes as ESC[1;5H, where the 5 marks Ctrl, or as ESC[7^. A lone ESC gives no key here;
  // from_char is what turns it into kEsc.
  const Case cases[] = {
      {"\x1b[1;5H", keys::kCtrlHome},
      {"\x1b[1;5F", keys::kCtrlEnd},
      {"\x1b[1;5D", keys::kCtrlLeft},
      {"\x1b[1;5C", keys::kCtrlRight},
      {"\x1b[5;5~", keys::kCtrlPgUp},
      {"\x1b[6;5~", keys::kCtrlPgDn},
      {"\x1b[7^", keys::kCtrlHome},
      {"\x1bOd", keys::kCtrlLeft},
      {"\x1b[6^", keys::kCtrlPgDn},
      {"\x1b[A", keys::kUp},
      {"\x1bOB", keys::kDown},
      {"\x1b[H", keys::kHome},
      {"\x1b[1~", keys::kHome},
      {"\x1bOF", keys::kEnd},
      {"\x1b[4~", keys::kEnd},
      {"\x1b[2~", keys::kIns},
      {"\x1b[3~", keys::kDel},
      {"\x1b[5~", keys::kPgUp},
      {"\x1b[6~", keys::kPgDn},
      {"\x1b[Z", keys::kShiftTab},
      {"\x1bOP", keys::kF1},
      {"\x1bOS", keys::kF4},
      {"\x1b[15~", keys::kF5},
      {"\x1b[21~", keys::kF10},
      {"\x1b[[E", keys::kF5},
      {"\x1b[1;2H", ""},  // Shift-Home: not a PC key here
      {"\x1b[23~", ""},
      {"\x1b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(KeyDecoder::from_sequence(c.bytes)), show(c.key)) << escaped(c.bytes);
  }
}

TEST(KeyDecoder, KnownSequencesAreCompleteAndUnambiguous) {
  // The backend reads an unrecognised sequence up to its end before it looks it up, so
  // every sequence in the table has to end where the reader stops.
  std::map<std::string_view, unsigned char> seen;
  for (const KeySequence& s : known_sequences()) {
    EXPECT_EQ(KeyDecoder::sequence_state(s.bytes), KeyDecoder::Sequence::kComplete)
        << escaped(s.bytes);
    // emplace keeps the first entry and reports false for a second one, so a repeated sequence
    // fails even if both rows carry the same scan code.
    const auto [it, fresh] = seen.emplace(s.bytes, s.scan);
    EXPECT_TRUE(fresh) << "listed twice: " << escaped(s.bytes);
  }
}

TEST(KeyDecoder, SequenceState) {
  using S = KeyDecoder::Sequence;
  struct Case {
    const char* bytes;
    S state;
  };
  // The state tells a reader whether to read on, stop or give up. After ESC[ the digits and
  // semicolons keep it incomplete until a final character such as H. ESC[[ takes exactly one more
  // character, so ESC[[A is complete and a B after it makes it invalid. A control byte inside a
  // sequence is invalid, and so is text that does not begin with ESC.
  const Case cases[] = {
      {"\x1b", S::kIncomplete},       {"\x1b[", S::kIncomplete}, {"\x1b[1;5", S::kIncomplete},
      {"\x1b[1;5H", S::kComplete},    {"\x1bO", S::kIncomplete}, {"\x1bOd", S::kComplete},
      {"\x1b[[", S::kIncomplete},     {"\x1b[[A", S::kComplete}, {"\x1b[[AB", S::kInvalid},
      {"\x1b[<0;3;4M", S::kComplete}, {"\x1bx", S::kInvalid},    {"\x1b[1\x01", S::kInvalid},
      {"\x1b[AB", S::kInvalid},       {"x", S::kInvalid},        {"", S::kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyDecoder::sequence_state(c.bytes), c.state) << escaped(c.bytes);
  }
}

TEST(KeyDecoder, FunctionKeyCodes) {
  namespace k = curses_key;
  struct Case {
    int code;
    std::string key;
  };
  // Shifted codes fall back to the plain key: kShiftHome gives Home, although the raw Shift-Home
  // sequence in the EscapeSequences test gives nothing. Function key n is kF0 + n, and the cases
  // at 0 and 11 lie just outside the ten keys in use.
  const Case cases[] = {
      {k::kUp, keys::kUp},
      {k::kDown, keys::kDown},
      {k::kLeft, keys::kLeft},
      {k::kRight, keys::kRight},
      {k::kHome, keys::kHome},
      {k::kEndKey, keys::kEnd},
      {k::kPreviousPage, keys::kPgUp},
      {k::kNextPage, keys::kPgDn},
      {k::kInsertChar, keys::kIns},
      {k::kDeleteChar, keys::kDel},
      {k::kBackTab, keys::kShiftTab},
      {k::kEnter, keys::kEnter},
      {k::kBackspace, keys::kBackspace},
      {k::kF0 + 1, keys::kF1},
      {k::kF0 + 5, keys::kF5},
      {k::kF0 + 10, keys::kF10},
      {k::kF0 + 11, ""},  // F11 has no use
      {k::kF0, ""},
      {k::kKeypadUpperLeft, keys::kHome},
      {k::kKeypadUpperRight, keys::kPgUp},
      {k::kKeypadLowerLeft, keys::kEnd},
      {k::kKeypadLowerRight, keys::kPgDn},
      {k::kFind, keys::kHome},
      {k::kSelect, keys::kEnd},
      {k::kShiftHome, keys::kHome},
      {k::kShiftEnd, keys::kEnd},
      {k::kShiftLeft, keys::kLeft},
      {k::kShiftRight, keys::kRight},
      {k::kShiftDeleteChar, keys::kDel},
      {k::kResize, ""},
      {k::kMax, ""},
  };
  // Nothing is bound to this decoder, so these codes have to decode without any set-up.
  const KeyDecoder decoder;
  for (const Case& c : cases) {
    // The code is printed in octal, the base in which curses.h lists its key codes.
    EXPECT_EQ(show(decoder.from_key_code(c.code)), show(c.key)) << "code 0" << std::oct << c.code;
  }
}

TEST(KeyDecoder, CtrlKeysByCapabilityAndCode) {
  const std::map<std::string, std::string> expected = {
      {"kHOM5", keys::kCtrlHome},  {"kEND5", keys::kCtrlEnd},  {"kLFT5", keys::kCtrlLeft},
      {"kRIT5", keys::kCtrlRight}, {"kPRV5", keys::kCtrlPgUp}, {"kNXT5", keys::kCtrlPgDn},
  };
  // The loop visits only the names that are listed, so a capability missing from the list would go
  // unnoticed without this size check.
  ASSERT_EQ(ctrl_key_capabilities().size(), expected.size());
  KeyDecoder decoder;
  // Curses numbers the keys it adds at run time above its fixed range, so the test starts just
  // past kMax. Each capability gets the next number; reusing one would break the check that a code
  // gives nothing before it is bound.
  int dynamic_code = curses_key::kMax + 1;
  for (const KeyCapability& cap : ctrl_key_capabilities()) {
    ASSERT_TRUE(expected.contains(cap.name)) << cap.name;
    const std::string& key = expected.at(cap.name);
    // A private code (sequence registered by the backend) decodes without binding.
    EXPECT_EQ(show(decoder.from_key_code(private_key_code(cap.scan))), show(key)) << cap.name;
    // A code the library assigned decodes once it is bound.
    EXPECT_EQ(decoder.from_key_code(dynamic_code), "") << cap.name;
    decoder.bind(dynamic_code, cap.scan);
    EXPECT_EQ(show(decoder.from_key_code(dynamic_code)), show(key)) << cap.name;
    ++dynamic_code;
  }
}

TEST(KeyDecoder, Characters) {
  struct Case {
    char32_t ch;
    std::string key;
  };
  // A character in the set becomes its one-byte code: é is 0x82 and ½ is 0xAB. The euro sign has
  // no code and gives nothing. U+263A gives nothing either, although it has code 1, which lies in
  // the range of the control characters.
  const Case cases[] = {
      {'\r', keys::kEnter},
      {'\n', keys::kEnter},
      {0x7F, keys::kBackspace},
      {'\b', keys::kBackspace},
      {'\t', keys::kTab},
      {0x1B, keys::kEsc},
      {0x04, keys::kCtrlD},
      {'a', "a"},
      {'7', "7"},
      {' ', " "},
      {U'é', "\x82"},
      {U'½', "\xAB"},
      {U'\u20AC', ""},
      {0, ""},
      {U'\u263A', ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(KeyDecoder::from_char(c.ch)), show(c.key))
        << "U+" << std::hex << static_cast<uint32_t>(c.ch);
  }
}

}  // namespace
}  // namespace quillary
