#include <stdio.h>

#include "commands.h"

int RunVerify(int, char**) {
  fputs("tirvo-pack: not built yet\n", stderr);
  return EXIT_USAGE_OR_IO;
}
