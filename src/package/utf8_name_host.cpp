#include "package/utf8_name.h"

namespace {

const uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at bytes[0..available), following the Unicode
// recommendation that an ill-formed sequence is replaced by one U+FFFD per
// maximal subpart, which is what Windows does. Sets *used to the bytes consumed
// (at least 1) and returns the code point or U+FFFD.
uint32_t DecodeOne(const unsigned char* bytes, uint32_t available, uint32_t* used) {
  unsigned char lead = bytes[0];
  *used = 1;
  if (lead < 0x80) return lead;
  uint32_t length;
  uint32_t codePoint;
  // The range allowed for the second byte excludes overlong forms, surrogates and
  // code points above U+10FFFF.
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return REPLACEMENT_CHARACTER;
  }
  for (uint32_t i = 1; i < length; ++i) {
    if (i >= available) return REPLACEMENT_CHARACTER;
    unsigned char byte = bytes[i];
    bool fits = i == 1 ? (byte >= secondLow && byte <= secondHigh) : IsContinuation(byte);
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
