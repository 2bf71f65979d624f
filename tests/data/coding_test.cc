// The byte order of the data files against images written down by hand: low byte first,
// with the high bit of every byte in play (sign extension and shifts into the sign bit
// are the faults such code has).
#include "data/coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillary {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Coding, UnsignedIntegersAreLowByteFirst) {
  struct Case {
    uint64_t value;
    int width;
    Bytes image;
  };
  const Case cases[] = {
      {0x0102, 2, {0x02, 0x01}},
      {0xFF80, 2, {0x80, 0xFF}},
      {0x01020304, 4, {0x04, 0x03, 0x02, 0x01}},
      {0x80FF7F01, 4, {0x01, 0x7F, 0xFF, 0x80}},
      {0x0102030405060708, 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {0xF0E0D0C0B0A09080, 8, {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes b(c.width, 0xAA);
    uint64_t back = 0;
    switch (c.width) {
      case 2:
        put_u16(b.data(), static_cast<uint16_t>(c.value));
        back = get_u16(c.image.data());
        break;
      case 4:
        put_u32(b.data(), static_cast<uint32_t>(c.value));
        back = get_u32(c.image.data());
        break;
      default:
        put_u64(b.data(), c.value);
        back = get_u64(c.image.data());
    }
    EXPECT_EQ(b, c.image);
    EXPECT_EQ(back, c.value);
  }
}

// The index file's numbers: its signature words and negative leaf pointers.
TEST(Coding, SignedSixteenBitNumbers) {
  struct Case {
    int value;
    Bytes image;
  };
  const Case cases[] = {
      {-10282, {0xD6, 0xD7}}, {-13912, {0xA8, 0xC9}}, {-14862, {0xF2, 0xC5}}, {-1, {0xFF, 0xFF}},
      {32767, {0xFF, 0x7F}},  {-32768, {0x00, 0x80}}, {300, {0x2C, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes b(2, 0);
    put_i16(b.data(), c.value);
    EXPECT_EQ(b, c.image);
    EXPECT_EQ(get_i16(c.image.data()), c.value);
  }
}

TEST(Coding, DoublesAreTheirLittleEndianBits) {
  struct Case {
    double value;
    Bytes image;
  };
  const Case cases[] = {
      {1000.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8F, 0x40}},
      {-2.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0}},
      {0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes b(8, 0);
    put_double(b.data(), c.value);
    EXPECT_EQ(b, c.image);
    EXPECT_EQ(get_double(c.image.data()), c.value);
  }
}

}  // namespace
}  // namespace quillary
