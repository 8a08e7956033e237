/*
 * Checks, measures, converts and escapes text byte by byte, with no platform conversion call.
 * WellFormedSequenceAt is the common step for whatever reads UTF-8 by characters: the validity
 * check stops where it returns 0, while the UTF-16 count, the bidirectional search and the
 * escaping step over one byte there and go on. Nothing is kept between calls, so the functions can
 * be used in any order.
 */
#include "utf8.h"

#include <stdint.h>

#include "package/utf8_sequence.h"

namespace {

// The length of the well-formed sequence at bytes[i], or 0 when none starts there.
size_t WellFormedSequenceAt(const unsigned char* bytes, size_t count, size_t i) {
  unsigned char secondMin, secondMax;
  size_t length = Utf8SequenceLength(bytes[i], secondMin, secondMax);
  // Callers keep i below count, so the subtraction cannot wrap. The test must come before bytes[i
  // + 1] is read: E2 80 at the end of the text needs a third byte and gives 0 here.
  if (length == 0 || length > count - i) return 0;
  // Only the second byte has bounds set by the lead byte; those after it need only be continuation
  // bytes.
  if (length > 1 && (bytes[i + 1] < secondMin || bytes[i + 1] > secondMax)) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!IsUtf8Continuation(bytes[i + k])) return 0;
  }
  return length;
}

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The length of the control character at bytes[i] (1, or 2 for a C1 control), or 0.
size_t ControlCharacterAt(const unsigned char* bytes, size_t count, size_t i) {
  if (bytes[i] < 0x20 || bytes[i] == 0x7F) return 1;
  // A C2 that is the last byte gives 0 here, and EscapeForTerminal then escapes it as ill-formed.
  if (bytes[i] == 0xC2 && i + 1 < count && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) return 2;
  return 0;
}

// True when the well-formed sequence of length bytes at bytes[i] is a
// bidirectional control: U+061C, U+200E, U+200F, U+202A..U+202E or
// U+2066..U+2069. A terminal that obeys them shows the rest of a line
// reordered, so that a name can read as another one.
bool IsBidirectionalControl(const unsigned char* bytes, size_t i, size_t length) {
  // D8 9C is U+061C, the only one of these controls that takes two bytes.
  if (length == 2) return bytes[i] == 0xD8 && bytes[i + 1] == 0x9C;
  if (length != 3 || bytes[i] != 0xE2) return false;
  unsigned char second = bytes[i + 1], third = bytes[i + 2];
  // E2 80 AE is U+202E and E2 81 A6 is U+2066.
  return (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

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
    // Only a four-byte sequence encodes a character above U+FFFF, which takes a surrogate pair:
    // "a" followed by F0 9F 98 80 counts 3 units.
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
      // units[i] is not the terminator, so units[i + 1] is at worst the NUL, which is no low
      // surrogate and leads to U+FFFD.
      uint32_t low = static_cast<uint32_t>(units[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, written below as F0 9F 98 80.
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

bool HoldsControlCharacter(const std::string& text) {
  // Going byte by byte finds nothing false inside a longer sequence, as continuation bytes are
  // 80..BF: neither C0 controls, DEL nor C2.
  for (size_t i = 0; i < text.size(); ++i) {
    if (ControlCharacterAt(Bytes(text), text.size(), i) != 0) return true;
  }
  return false;
}

bool HoldsBidiControl(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = WellFormedSequenceAt(Bytes(text), text.size(), i);
    if (length != 0 && IsBidirectionalControl(Bytes(text), i, length)) return true;
    i += length == 0 ? 1 : length;
  }
  return false;
}

std::string EscapeForTerminal(const std::string& text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    size_t control = ControlCharacterAt(Bytes(text), text.size(), i);
    size_t length = WellFormedSequenceAt(Bytes(text), text.size(), i);
    if (control == 0 && length != 0 && IsBidirectionalControl(Bytes(text), i, length)) control = length;
    if (control == 0 && length != 0) {
      shown.append(text, i, length);
      i += length;
      continue;
    }
    // The control character's bytes, or the one byte no sequence starts at.
    for (size_t end = i + (control != 0 ? control : 1); i < end; ++i) {
      // U+202E comes out as \xE2\x80\xAE. The loop moves i itself, so the outer loop resumes right
      // after the escaped bytes.
      unsigned char byte = static_cast<unsigned char>(text[i]);
      shown += "\\x";
      shown += HEX[byte >> 4];
      shown += HEX[byte & 0xF];
    }
  }
  return shown;
}
