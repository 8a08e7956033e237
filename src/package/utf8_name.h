#pragma once
#include <stdint.h>

// Converts count bytes of UTF-8 into UTF-16 code units (held in wchar_t, also
// where wchar_t is wider), writing at most capacity units and no terminator.
// Never fails: a byte sequence that is not valid UTF-8 becomes one or more
// U+FFFD, and a 0 byte becomes a NUL unit. Each byte yields at most one unit.
// On Windows this is the system's own conversion (MultiByteToWideChar, CP_UTF8,
// no flags); elsewhere an equivalent decoder stands in for it.
void DecodeUtf8Name(const unsigned char* bytes, uint32_t count, wchar_t* units, uint32_t capacity);
