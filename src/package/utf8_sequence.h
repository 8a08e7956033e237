#pragma once
#include <stdint.h>

// The length (1 to 4) of the well-formed UTF-8 sequence that lead starts, or 0 for
// a byte that cannot start one (a continuation byte, C0, C1, F5 to FF). For a
// longer sequence secondMin and secondMax receive the range its second byte must
// lie in; that range alone rules out overlong forms, surrogates and code points
// above U+10FFFF, and every later byte is an ordinary continuation byte.
inline uint32_t Utf8SequenceLength(unsigned char lead, unsigned char& secondMin, unsigned char& secondMax) {
  secondMin = 0x80;
  secondMax = 0xBF;
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) {
    if (lead == 0xE0) secondMin = 0xA0;
    if (lead == 0xED) secondMax = 0x9F;
    return 3;
  }
  if (lead < 0xF5) {
    if (lead == 0xF0) secondMin = 0x90;
    if (lead == 0xF4) secondMax = 0x8F;
    return 4;
  }
  return 0;
}

// True when byte continues a sequence (10xxxxxx).
inline bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
