#include "utf8.h"

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence led by lead and the range its second byte must lie
// in: narrowing that range is what rules out overlong forms, surrogates and code
// points above U+10FFFF. 0 for a byte that cannot lead a sequence.
size_t SequenceLength(unsigned char lead, unsigned char& secondMin, unsigned char& secondMax) {
  secondMin = 0x80;
  secondMax = 0xBF;
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;  // continuation byte, or overlong two-byte form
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

}  // namespace

bool IsValidUtf8(const unsigned char* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    unsigned char secondMin, secondMax;
    size_t length = SequenceLength(bytes[i], secondMin, secondMax);
    if (length == 0 || length > count - i) return false;
    if (length > 1 && (bytes[i + 1] < secondMin || bytes[i + 1] > secondMax)) return false;
    for (size_t k = 2; k < length; ++k) {
      if (!IsContinuation(bytes[i + k])) return false;
    }
    i += length;
  }
  return true;
}

bool IsAscii(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] >= 0x80) return false;
  }
  return true;
}
