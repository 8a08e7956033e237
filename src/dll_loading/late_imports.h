#pragma once
#include <windows.h>

// Binds every import of the DLLs the program binds late (tirvo_bind_late in
// LateImports.cmake), DLL by DLL in the order given there, each DLL taken
// from System32 alone. Called on the UI thread once the DLL search is narrowed and
// before anything calls into those DLLs: afterwards their functions are bound as
// ordinary imports would be, and nothing is bound later from another thread. False
// when a DLL cannot be loaded or lacks a function: *errorCode is the Windows error
// code (126, 127, …), and nothing of that DLL or the ones after it may be called.
// Either way the failure hook it installs for binding is removed again, so that a
// later failure of the delay-load helper raises the helper's exception.
bool BindLateImports(DWORD* errorCode);
