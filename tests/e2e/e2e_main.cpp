// The end-to-end runner's entry: GoogleTest's own options first, then where the
// launcher, the test installer and the fixtures are.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher_driver.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest prints each failure as it happens; a case takes seconds and the
  // whole run minutes, so --fail-fast (or TIRVO_FAIL_FAST=1 in the environment)
  // also ends the run at the first failing case, which CTest then shows at once.
  const char* failFast = getenv("TIRVO_FAIL_FAST");
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--fail-fast") == 0) failFast = "1";
  }
  if (failFast != nullptr && strcmp(failFast, "1") == 0) GTEST_FLAG_SET(fail_fast, true);
  if (!ParseDriverArguments(argc, argv) || g_paths.fixtures.empty()) {
    fprintf(stderr, "usage: %s --launcher=EXE --installer=EXE --fixtures=DIR --work=DIR [--fail-fast]\n", argv[0]);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  return RUN_ALL_TESTS();
}
