// How values are coded in the data files. Every integer is little-endian (low byte
// first), every double the little-endian image of its IEEE 754 bits: the index file's
// numbers are signed 16-bit, the journal's unsigned 16- and 32-bit, the amounts of the
// master and transaction records doubles. Texts are fixed-width fields, left-aligned
// and blank-filled.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace quillary {

// A little-endian host moves the bytes as they are; any other builds each value from
// its bytes.
inline constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

inline uint16_t get_u16(const uint8_t* p) {
  if constexpr (kLittleEndianHost) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline void put_u16(uint8_t* p, uint16_t v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t get_u32(const uint8_t* p) {
  if constexpr (kLittleEndianHost) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<uint32_t>(get_u16(p)) | static_cast<uint32_t>(get_u16(p + 2)) << 16;
}
inline void put_u32(uint8_t* p, uint32_t v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  put_u16(p, static_cast<uint16_t>(v));
  put_u16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline uint64_t get_u64(const uint8_t* p) {
  if constexpr (kLittleEndianHost) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<uint64_t>(get_u32(p)) | static_cast<uint64_t>(get_u32(p + 4)) << 32;
}
inline void put_u64(uint8_t* p, uint64_t v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  put_u32(p, static_cast<uint32_t>(v));
  put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Signed 16-bit (two's complement); put_i16 keeps the low 16 bits of v.
inline int16_t get_i16(const uint8_t* p) {
  return static_cast<int16_t>(get_u16(p));
}
inline void put_i16(uint8_t* p, int v) {
  put_u16(p, static_cast<uint16_t>(v));
}

inline double get_double(const uint8_t* p) {
  return std::bit_cast<double>(get_u64(p));
}
inline void put_double(uint8_t* p, double value) {
  put_u64(p, std::bit_cast<uint64_t>(value));
}

// A text field: cut to width, blank-filled.
inline void put_text(uint8_t* at, const std::string& text, int width) {
  std::memset(at, ' ', static_cast<size_t>(width));
  std::memcpy(at, text.data(), std::min(text.size(), static_cast<size_t>(width)));
}
inline std::string get_text(const uint8_t* at, int width) {
  return std::string(reinterpret_cast<const char*>(at), static_cast<size_t>(width));
}

// The same into an existing string, which keeps its storage: a walk over a file decodes
// each record into the same strings without allocating.
inline void get_text(const uint8_t* at, int width, std::string& out) {
  const auto n = static_cast<size_t>(width);
  if (out.size() == n) {
    // The field of the record before, of the same width: its bytes overwritten in place.
    std::memcpy(out.data(), at, n);
  } else {
    out.assign(reinterpret_cast<const char*>(at), n);
  }
}

}  // namespace quillary
