#include "package/utf8_name.h"

#include <windows.h>

void DecodeUtf8Name(const unsigned char* bytes, uint32_t count, wchar_t* units, uint32_t capacity) {
  // The result is not looked at: the callers zero the units first, and without
  // MB_ERR_INVALID_CHARS bad sequences come back as U+FFFD rather than an error.
  MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count), units,
                      static_cast<int>(capacity));
}
