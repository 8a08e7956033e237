#include "package/utf8_name.h"

#include "package/utf8_sequence.h"

namespace {

const uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes one code point at bytes[0..available), following the Unicode
// recommendation that an ill-formed sequence is replaced by one U+FFFD per
// maximal subpart, which is what Windows does. Sets *used to the bytes consumed
// (at least 1) and returns the code point or U+FFFD.
uint32_t DecodeOne(const unsigned char* bytes, uint32_t available, uint32_t* used) {
  unsigned char lead = bytes[0];
  *used = 1;
  unsigned char secondMin;
  unsigned char secondMax;
  uint32_t length = Utf8SequenceLength(lead, secondMin, secondMax);
  if (length == 1) return lead;
  if (length == 0) return REPLACEMENT_CHARACTER;
  // The lead keeps 5, 4 or 3 bits of the code point for 2, 3 or 4 bytes.
  uint32_t codePoint = lead & (0xFF >> (length + 1));
  for (uint32_t i = 1; i < length; ++i) {
    if (i >= available) return REPLACEMENT_CHARACTER;
    unsigned char byte = bytes[i];
    bool fits = i == 1 ? (byte >= secondMin && byte <= secondMax) : IsUtf8Continuation(byte);
    if (!fits) return REPLACEMENT_CHARACTER;
    codePoint = codePoint << 6 | (byte & 0x3F);
    *used = i + 1;
  }
  return codePoint;
}

}  // namespace

void DecodeUtf8Name(const unsigned char* bytes, uint32_t count, wchar_t* units, uint32_t capacity) {
  uint32_t written = 0;
  uint32_t position = 0;
  while (position < count && written < capacity) {
    uint32_t used;
    uint32_t codePoint = DecodeOne(bytes + position, count - position, &used);
    position += used;
    if (codePoint < 0x10000) {
      units[written++] = static_cast<wchar_t>(codePoint);
    } else {
      // A surrogate pair takes two units; it never starts where only one is left.
      if (capacity - written < 2) break;
      codePoint -= 0x10000;
      units[written++] = static_cast<wchar_t>(0xD800 + (codePoint >> 10));
      units[written++] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
    }
  }
}
