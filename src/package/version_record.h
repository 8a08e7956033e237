#pragma once
#include <stdint.h>

#include "package/windows_program.h"

// A string of a program's version record (the RT_VERSION resource 1, in any
// language), as Explorer shows it under the file's details: copies the value of
// key (ASCII, such as "ProductName" or "OriginalFilename") from the record's
// StringFileInfo into value as UTF-16 units, at most capacity - 1 of them, and
// terminates it. headers are the image's, from CheckWindowsProgram. False when
// the file has no version record, the record is damaged, or it holds no such key.
bool FindVersionString(const unsigned char* bytes, uint64_t length, const PeHeaders& headers, const char* key,
                       wchar_t* value, uint32_t capacity);
