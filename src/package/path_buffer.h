#pragma once
#include <stddef.h>

const size_t PATH_BUFFER_UNITS = 1024;

// One NUL-terminated UTF-16 path of at most 1023 units. Every write into it is
// bounded: what does not fit is cut without notice.
struct PathBuffer {
  wchar_t text[PATH_BUFFER_UNITS];
};

// Replaces the content with text, cut to 1023 units, always terminated
// (the semantics of lstrcpynW with a size of 1024).
void CopyPath(PathBuffer& path, const wchar_t* text);

// Appends text while the path holds at most 1022 units: at most 1023 - len units
// of text are taken, then a NUL. A path of 1023 units is left as it is.
void AppendPath(PathBuffer& path, const wchar_t* text);

// Cuts the path at its last backslash, which becomes the terminating NUL.
// A path without a backslash is left as it is.
void CutAtLastBackslash(PathBuffer& path);
