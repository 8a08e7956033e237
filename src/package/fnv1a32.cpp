#include "package/fnv1a32.h"

#include "package/fnv1a32_paths.h"

namespace {

// The widest path takes groups of 512 bytes: below one, a vector path would only
// add its set-up to the plain loop (bench/package/fnv1a32_bench).
const uint64_t SHORT_INPUT_BYTES = 512;

bool AlwaysUsable() { return true; }

Fnv1a32Continue ChoosePath() {
  for (int i = FNV1A32_PATH_COUNT - 1; i > 0; --i) {
    if (FNV1A32_PATHS[i].usable()) return FNV1A32_PATHS[i].run;
  }
  return Fnv1a32Bytes;
}

}  // namespace

const Fnv1a32Path FNV1A32_PATHS[] = {
  {"plain", AlwaysUsable, Fnv1a32Bytes},
  {"AVX2", Fnv1a32Avx2Usable, Fnv1a32Avx2},
  {"AVX-512", Fnv1a32Avx512Usable, Fnv1a32Avx512},
};
const int FNV1A32_PATH_COUNT = sizeof FNV1A32_PATHS / sizeof FNV1A32_PATHS[0];

uint32_t Fnv1a32Bytes(uint32_t hash, const unsigned char* bytes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= FNV1A32_PRIME;
  }
  return hash;
}

uint32_t Fnv1a32(const unsigned char* bytes, uint64_t count) {
  if (count < SHORT_INPUT_BYTES) return Fnv1a32Bytes(FNV1A32_OFFSET_BASIS, bytes, count);
  // The processor's support, system's included, does not change while the process
  // runs; the first call (thread-safe, as any local static) asks once.
  static const Fnv1a32Continue chosen = ChoosePath();
  return chosen(FNV1A32_OFFSET_BASIS, bytes, count);
}
