/*
 * Checks the table from the 256 codes of code page 437 to Unicode and the functions around it: the
 * way back from Unicode, the ASCII fallback, the line-drawing symbol and the UTF-8 bytes. Loops
 * over code ranges check general properties, while small tables pin single characters. Both are
 * needed: two swapped entries would still pass the round trip.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace quillary::cp437 {
namespace {

TEST(Cp437, EveryCodeRoundTrips) {
  for (int code = 0; code < 256; ++code) {
    // This holds only if no character stands twice in kToUnicode; with a duplicate, one of the two
    // codes would come back as the other.
    EXPECT_EQ(from_unicode(kToUnicode[code]), code)
        << "code " << code << " U+" << std::hex << static_cast<uint32_t>(kToUnicode[code]);
  }
}

TEST(Cp437, ChartLandmarks) {
  // One or two codes from every row of the chart: a row that slipped by a character
  // shows up here.
  struct Case {
    int code;
    char32_t unicode;
  };
  const Case cases[] = {
      {0x01, 0x263A}, {0x0F, 0x263C}, {0x10, 0x25BA}, {0x1F, 0x25BC}, {0x20, ' '},
      {0x41, 'A'},    {0x5C, '\\'},   {0x7E, '~'},    {0x7F, 0x2302}, {0x80, 0x00C7},
      {0x9F, 0x0192}, {0xA0, 0x00E1}, {0xAF, 0x00BB}, {0xB0, 0x2591}, {0xB3, 0x2502},
      {0xBF, 0x2510}, {0xC0, 0x2514}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550},
      {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE0, 0x03B1},
      {0xE1, 0x00DF}, {0xEF, 0x2229}, {0xF0, 0x2261}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(kToUnicode[c.code]), static_cast<uint32_t>(c.unicode))
        << "code " << c.code;
  }
}

TEST(Cp437, LineDrawingCodesAreBoxDrawingCharacters) {
  // Codes 179 to 218 are the unbroken run of single and double lines, corners and junctions, and
  // U+2500 to U+257F is the Unicode block for them.
  for (int code = 179; code <= 218; ++code) {
    EXPECT_GE(kToUnicode[code], 0x2500u) << "code " << code;
    EXPECT_LE(kToUnicode[code], 0x257Fu) << "code " << code;
  }
}

TEST(Cp437, ShownCharacters) {
  // Code 0 is shown as a blank, but its entry in kToUnicode cannot be the space: that belongs to
  // code 0x20, and the round trip would fail for one of them.
  EXPECT_EQ(to_unicode(0), U' ');
  EXPECT_EQ(to_unicode(196), U'\u2500');
  EXPECT_EQ(from_unicode(U'\u20AC'), -1);  // the euro sign is not in the set
  EXPECT_EQ(from_unicode(U'é'), 130);
}

TEST(Cp437, AsciiFallbackIsPrintable) {
  for (int code = 0; code < 256; ++code) {
    const char c = ascii_fallback(static_cast<uint8_t>(code));
    EXPECT_GE(c, 32) << "code " << code;
    EXPECT_LE(c, 126) << "code " << code;
    // Printable ASCII has to map to itself. Code 127 is left out because it is a drawn character
    // in this set (U+2302) and needs a fallback within 32 to 126.
    if (code >= 32 && code < 127) {
      EXPECT_EQ(c, code);
    }
  }
  EXPECT_EQ(ascii_fallback(0), ' ');
  EXPECT_EQ(ascii_fallback(255), ' ');
  EXPECT_EQ(ascii_fallback(130), 'e');  // é
  EXPECT_EQ(ascii_fallback(154), 'U');  // Ü
  EXPECT_EQ(ascii_fallback(196), '-');
  EXPECT_EQ(ascii_fallback(179), '|');
}

TEST(Cp437, AlternateCharacterSetForLines) {
  struct Case {
    int code;
    Acs symbol;
  };
  // Single and double lines share a symbol: 196 and 205 are both kHLine. A tee is named for the
  // side its stem points to, so 195 is kTeeRight.
  const Case cases[] = {
      {179, Acs::kVLine},      {186, Acs::kVLine},        {196, Acs::kHLine},
      {205, Acs::kHLine},      {218, Acs::kUpperLeft},    {201, Acs::kUpperLeft},
      {191, Acs::kUpperRight}, {187, Acs::kUpperRight},   {192, Acs::kLowerLeft},
      {200, Acs::kLowerLeft},  {217, Acs::kLowerRight},   {188, Acs::kLowerRight},
      {195, Acs::kTeeRight},   {204, Acs::kTeeRight},     {180, Acs::kTeeLeft},
      {185, Acs::kTeeLeft},    {194, Acs::kTeeDown},      {203, Acs::kTeeDown},
      {193, Acs::kTeeUp},      {202, Acs::kTeeUp},        {197, Acs::kPlus},
      {206, Acs::kPlus},       {176, Acs::kCheckerBoard}, {219, Acs::kBlock},
      {'A', Acs::kNone},       {' ', Acs::kNone},         {130, Acs::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(acs_symbol(static_cast<uint8_t>(c.code)), c.symbol) << "code " << c.code;
  }
  // The table above skips the pieces that mix single and double lines, such as 181; this loop
  // makes sure that they have a symbol too.
  for (int code = 179; code <= 218; ++code) {
    EXPECT_NE(acs_symbol(static_cast<uint8_t>(code)), Acs::kNone) << "code " << code;
  }
}

TEST(Cp437, Utf8BytesOfOneTwoAndThreeByteCharacters) {
  struct Case {
    uint8_t code;
    const char* utf8;
  };
  // Code 130 is U+00E9, whose bits split into 00011 and 101001, giving the bytes 0xC3 and 0xA9.
  const Case cases[] = {
      {'A', "A"},             // U+0041
      {130, "\xC3\xA9"},      // U+00E9 e acute
      {171, "\xC2\xBD"},      // U+00BD one half
      {205, "\xE2\x95\x90"},  // U+2550 double horizontal
      {1, "\xE2\x98\xBA"},    // U+263A white smiling face
      {219, "\xE2\x96\x88"},  // U+2588 full block
  };
  for (const Case& c : cases) {
    // Starting from "x" shows that append_utf8 adds to the string and does not replace it.
    std::string out = "x";
    append_utf8(out, to_unicode(c.code));
    EXPECT_EQ(out, std::string("x") + c.utf8) << "code " << int(c.code);
  }
}

}  // namespace
}  // namespace quillary::cp437
