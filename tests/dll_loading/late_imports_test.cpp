// Binding a delay-imported function that its DLL lacks: an error code, not the
// delay-load helper's exception; and once binding is over, the helper's exception
// again for any later failure, not the stand-in that binding used.
#include <windows.h>
#include <delayimp.h>
#include <gtest/gtest.h>

#include "dll_loading/late_imports.h"

// From the delay-import library made of missing_function.def.
extern "C" const ImgDelayDescr __DELAY_IMPORT_DESCRIPTOR_libmissing_function_a;
extern "C" const ImgDelayDescr* const TIRVO_LATE_IMPORTS[] = {
    &__DELAY_IMPORT_DESCRIPTOR_libmissing_function_a, nullptr};
extern "C" void WINAPI TirvoNoSuchFunction();
extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* entry);

namespace {

// Keeps the import in the program; never called.
void (WINAPI* volatile g_keepImport)() = TirvoNoSuchFunction;

int g_missingFunctionRaised = 0;

// Counts the helper's exception for a missing function and lets the helper go on,
// which then binds nothing.
LONG CALLBACK CountMissingFunction(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != DWORD(VcppException(ERROR_SEVERITY_ERROR, ERROR_PROC_NOT_FOUND)))
    return EXCEPTION_CONTINUE_SEARCH;
  ++g_missingFunctionRaised;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(LateImports, AMissingFunctionFailsWithItsErrorCode) {
  DWORD errorCode = ERROR_SUCCESS;
  EXPECT_FALSE(BindLateImports(&errorCode));
  EXPECT_EQ((DWORD)ERROR_PROC_NOT_FOUND, errorCode);
}

TEST(LateImports, ALaterFailureRaisesTheHelpersExceptionInsteadOfBindingTheStandIn) {
  DWORD errorCode = ERROR_SUCCESS;
  EXPECT_FALSE(BindLateImports(&errorCode));
  const ImgDelayDescr& dll = __DELAY_IMPORT_DESCRIPTOR_libmissing_function_a;
  FARPROC* entry = reinterpret_cast<FARPROC*>(reinterpret_cast<BYTE*>(&__ImageBase) + dll.rvaIAT);
  // The thunk's own way in, as a call of the function would take it.
  g_missingFunctionRaised = 0;
  PVOID handler = AddVectoredExceptionHandler(1, CountMissingFunction);
  ASSERT_NE(handler, nullptr);
  FARPROC bound = __delayLoadHelper2(&dll, entry);
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(1, g_missingFunctionRaised);
  EXPECT_EQ(nullptr, bound);
}

}  // namespace
