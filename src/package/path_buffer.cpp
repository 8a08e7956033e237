#include "package/path_buffer.h"

#include <wchar.h>

namespace {

// Copies text into room units at destination, at most room - 1 of them and then
// a NUL (lstrcpynW's semantics, kept in plain code so it runs on the host too).
void CopyBounded(wchar_t* destination, const wchar_t* text, size_t room) {
  size_t i = 0;
  for (; i + 1 < room && text[i] != L'\0'; ++i) destination[i] = text[i];
  destination[i] = L'\0';
}

}  // namespace

void CopyPath(PathBuffer& path, const wchar_t* text) { CopyBounded(path.text, text, PATH_BUFFER_UNITS); }

void AppendPath(PathBuffer& path, const wchar_t* text) {
  size_t length = wcslen(path.text);
  if (length > PATH_BUFFER_UNITS - 2) return;
  CopyBounded(path.text + length, text, PATH_BUFFER_UNITS - length);
}

void CutAtLastBackslash(PathBuffer& path) {
  wchar_t* last = nullptr;
  for (wchar_t* unit = path.text; *unit != L'\0'; ++unit) {
    if (*unit == L'\\') last = unit;
  }
  if (last != nullptr) *last = L'\0';
}
