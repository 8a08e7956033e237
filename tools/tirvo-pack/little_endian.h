#pragma once
#include <stdint.h>
#include <vector>

// Appends unsigned little-endian integers, the byte order of the package and of zip.
inline void AppendLe16(std::vector<unsigned char>& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

inline void AppendLe32(std::vector<unsigned char>& out, uint32_t value) {
  AppendLe16(out, value & 0xFFFF);
  AppendLe16(out, value >> 16);
}
