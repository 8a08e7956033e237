// libFuzzer target: any bytes hashed by every vector path the processor runs and by
// the plain byte loop, whole and carried across a cut that the first bytes choose,
// must give one value.
#include <stdlib.h>

#include "package/fnv1a32_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t cut = (data[0] | size_t{data[1]} << 8) % size;
  const uint32_t expected = Fnv1a32Bytes(FNV1A32_OFFSET_BASIS, data, size);
  for (int i = 1; i < FNV1A32_PATH_COUNT; ++i) {
    const Fnv1a32Path& path = FNV1A32_PATHS[i];
    if (!path.usable()) continue;
    if (path.run(FNV1A32_OFFSET_BASIS, data, size) != expected) abort();
    if (path.run(path.run(FNV1A32_OFFSET_BASIS, data, cut), data + cut, size - cut) != expected) abort();
  }
  return 0;
}
