#pragma once
#include <windows.h>

// Narrows the DLL search of the whole process to System32, for the program's own
// loads by name and for those the system makes for it: neither the program's folder
// nor the current folder is searched from then on. A DLL loaded before stays
// loaded and is found by name, so this must come before anything loads a library.
// False when Windows refuses: *errorCode is its error code, and the search is as
// wide as it was.
bool NarrowDllSearch(DWORD* errorCode);
