// The end-to-end runner's entry: GoogleTest's own options first, then where the
// launcher, the test installer and the fixtures are.
#include <gtest/gtest.h>
#include <stdio.h>

#include "launcher_driver.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!ParseDriverArguments(argc, argv) || g_paths.fixtures.empty()) {
    fprintf(stderr, "usage: %s --launcher=EXE --installer=EXE --fixtures=DIR --work=DIR\n", argv[0]);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  return RUN_ALL_TESTS();
}
