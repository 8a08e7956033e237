#include <stdio.h>

#include "commands.h"

int RunDist(int, char**) {
  fputs("tirvo-pack: not built yet\n", stderr);
  return EXIT_USAGE_OR_IO;
}
