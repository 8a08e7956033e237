#pragma once
#include <windows.h>

// Points function at the export name of library, a system DLL the caller loaded
// from System32 itself (a library taken by hand, on first use, rather than
// imported, so that a run that never needs it never loads it). False, with
// function null, when library does not export name.
template <typename Function>
bool FindSystemFunction(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return function != nullptr;
}
