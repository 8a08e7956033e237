#pragma once
#include <stddef.h>
#include <string>

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no
// truncated sequence, no overlong form, no surrogate (U+D800..U+DFFF) and nothing
// above U+10FFFF. Windows' strict conversion accepts exactly these.
bool IsValidUtf8(const unsigned char* bytes, size_t count);

// True when every byte is below 0x80.
bool IsAscii(const unsigned char* bytes, size_t count);

// The number of UTF-16 units that well-formed UTF-8 text takes: one per
// character, two for one above U+FFFF. A byte of an ill-formed sequence counts
// as one unit, as the replacement character it becomes.
size_t Utf16Length(const std::string& text);

// UTF-16 units, one per wchar_t on every platform, up to a NUL, as UTF-8. A lone
// surrogate becomes U+FFFD, so the result is always well-formed.
std::string Utf8FromUnits(const wchar_t* units);

// True when text holds a control character: a byte below 0x20, DEL (0x7F) or a C1
// control (U+0080..U+009F, the two bytes C2 80..C2 9F), which some terminals obey
// as they do ESC: U+009B starts an escape sequence.
bool HoldsControlCharacter(const std::string& text);

// True when text holds a bidirectional control: U+061C, U+200E, U+200F,
// U+202A..U+202E or U+2066..U+2069. Explorer and every dialog then show the
// characters after it in another order: "setup\u202Eexe.scr" reads as
// "setuprcs.exe".
bool HoldsBidiControl(const std::string& text);

// text as it may be shown on a terminal: every byte of a control character (as
// HoldsControlCharacter counts them) and of an ill-formed UTF-8 sequence written
// as \xNN (upper-case hex), the rest unchanged. No escape sequence or bell in a
// file's name reaches the terminal.
std::string EscapeForTerminal(const std::string& text);
