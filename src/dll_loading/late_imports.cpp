#include "dll_loading/late_imports.h"

#include <delayimp.h>

// The start of this module's image, provided by the linker.
extern "C" IMAGE_DOS_HEADER __ImageBase;
// mingw's delay-load helper, which binds one import and which the delay-import
// thunks call on first use.
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* entry);
// Made for the program by tirvo_bind_late; null-terminated.
extern "C" const ImgDelayDescr* const TIRVO_LATE_IMPORTS[];

namespace {

DWORD g_missingFunctionError = ERROR_SUCCESS;

// Stands in for a function the DLL lacks, so that binding goes on to the end; it
// is never called, since the run does not go on, and the hook that hands it out is
// gone once binding is over.
void MissingFunction() {}

// Without this hook the helper raises an exception for a missing function, and the
// process would end without a word to the user.
FARPROC WINAPI NoteMissingFunction(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliFailGetProc) return nullptr;
  g_missingFunctionError =
      info->dwLastError != ERROR_SUCCESS ? info->dwLastError : ERROR_PROC_NOT_FOUND;
  return reinterpret_cast<FARPROC>(MissingFunction);
}

template <typename T>
T* AtRva(DWORD rva) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(&__ImageBase) + rva);
}

// Binds every import of one DLL, loaded here from System32 alone, so that a DLL
// that cannot be had gives an error code rather than the helper's exception; the
// helper's own load by name then finds it loaded.
bool BindDll(const ImgDelayDescr* descriptor, DWORD* errorCode) {
  if (LoadLibraryExA(AtRva<const char>(descriptor->rvaDLLName), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) ==
      nullptr) {
    *errorCode = GetLastError();
    return false;
  }
  const IMAGE_THUNK_DATA* names = AtRva<const IMAGE_THUNK_DATA>(descriptor->rvaINT);
  FARPROC* entries = AtRva<FARPROC>(descriptor->rvaIAT);
  for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) __delayLoadHelper2(descriptor, &entries[i]);
  if (g_missingFunctionError == ERROR_SUCCESS) return true;
  *errorCode = g_missingFunctionError;
  return false;
}

}  // namespace

bool BindLateImports(DWORD* errorCode) {
  __pfnDliFailureHook2 = NoteMissingFunction;
  bool bound = true;
  for (const ImgDelayDescr* const* dll = TIRVO_LATE_IMPORTS; bound && *dll != nullptr; ++dll)
    bound = BindDll(*dll, errorCode);
  // A later failure of the helper must raise its exception, not quietly hand out
  // the empty stand-in.
  __pfnDliFailureHook2 = nullptr;
  return bound;
}
