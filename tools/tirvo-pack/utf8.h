#pragma once
#include <stddef.h>

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no
// truncated sequence, no overlong form, no surrogate (U+D800..U+DFFF) and nothing
// above U+10FFFF. Windows' strict conversion accepts exactly these.
bool IsValidUtf8(const unsigned char* bytes, size_t count);

// True when every byte is below 0x80.
bool IsAscii(const unsigned char* bytes, size_t count);
