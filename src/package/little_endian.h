#pragma once
#include <stdint.h>

// File structures are little-endian and nothing in them is aligned, so integers
// are assembled byte by byte. The caller has checked that the bytes lie inside.
inline uint32_t ReadUint16(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

inline uint32_t ReadUint32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
