// Binding a delay-imported function that its DLL lacks: an error code, not the
// delay-load helper's exception.
#include <windows.h>
#include <delayimp.h>
#include <gtest/gtest.h>

#include "app/late_imports.h"

// From the delay-import library made of missing_function.def.
extern "C" const ImgDelayDescr __DELAY_IMPORT_DESCRIPTOR_libmissing_function_a;
extern "C" const ImgDelayDescr* const TIRVO_LATE_IMPORTS[] = {
    &__DELAY_IMPORT_DESCRIPTOR_libmissing_function_a, nullptr};
extern "C" void WINAPI TirvoNoSuchFunction();

namespace {

// Keeps the import in the program; never called.
void (WINAPI* volatile g_keepImport)() = TirvoNoSuchFunction;

TEST(LateImports, AMissingFunctionFailsWithItsErrorCode) {
  DWORD errorCode = ERROR_SUCCESS;
  EXPECT_FALSE(BindLateImports(&errorCode));
  EXPECT_EQ((DWORD)ERROR_PROC_NOT_FOUND, errorCode);
}

}  // namespace
