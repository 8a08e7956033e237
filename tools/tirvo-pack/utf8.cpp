#include "utf8.h"

#include "package/utf8_sequence.h"

bool IsValidUtf8(const unsigned char* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    unsigned char secondMin, secondMax;
    size_t length = Utf8SequenceLength(bytes[i], secondMin, secondMax);
    if (length == 0 || length > count - i) return false;
    if (length > 1 && (bytes[i + 1] < secondMin || bytes[i + 1] > secondMax)) return false;
    for (size_t k = 2; k < length; ++k) {
      if (!IsUtf8Continuation(bytes[i + k])) return false;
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
