#include "utf8.h"

#include <stdint.h>

#include "package/utf8_sequence.h"

namespace {

// The length of the well-formed sequence at bytes[i], or 0 when none starts there.
size_t WellFormedSequenceAt(const unsigned char* bytes, size_t count, size_t i) {
  unsigned char secondMin, secondMax;
  size_t length = Utf8SequenceLength(bytes[i], secondMin, secondMax);
  if (length == 0 || length > count - i) return 0;
  if (length > 1 && (bytes[i + 1] < secondMin || bytes[i + 1] > secondMax)) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!IsUtf8Continuation(bytes[i + k])) return 0;
  }
  return length;
}

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

bool IsValidUtf8(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count;) {
    size_t length = WellFormedSequenceAt(bytes, count, i);
    if (length == 0) return false;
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

size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = WellFormedSequenceAt(Bytes(text), text.size(), i);
    units += length == 4 ? 2 : 1;
    i += length == 0 ? 1 : length;
  }
  return units;
}

std::string Utf8FromUnits(const wchar_t* units) {
  std::string text;
  for (size_t i = 0; units[i] != L'\0'; ++i) {
    uint32_t codePoint = static_cast<uint32_t>(units[i]) & 0xFFFF;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      uint32_t low = static_cast<uint32_t>(units[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        codePoint = 0xFFFD;
      }
    } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
      codePoint = 0xFFFD;
    }
    if (codePoint < 0x80) {
      text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      text += static_cast<char>(0xC0 | codePoint >> 6);
      text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
      text += static_cast<char>(0xE0 | codePoint >> 12);
      text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | codePoint >> 18);
      text += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
  }
  return text;
}

std::string EscapeForTerminal(const std::string& text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    size_t length = WellFormedSequenceAt(Bytes(text), text.size(), i);
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += HEX[byte >> 4];
      shown += HEX[byte & 0xF];
      ++i;
    } else {
      shown.append(text, i, length);
      i += length;
    }
  }
  return shown;
}
