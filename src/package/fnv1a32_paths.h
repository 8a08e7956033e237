#pragma once
#include <stdint.h>

// The ways Fnv1a32 can be computed. Each continues a hash over count more bytes
// (hash is the value so far, FNV1A32_OFFSET_BASIS before the first byte) and gives
// the plain byte loop's value for every input. Fnv1a32 takes the fastest one the
// processor and the system support, chosen once per process.
const uint32_t FNV1A32_OFFSET_BASIS = 0x811C9DC5;
const uint32_t FNV1A32_PRIME = 0x01000193;

typedef uint32_t (*Fnv1a32Continue)(uint32_t hash, const unsigned char* bytes, uint64_t count);

struct Fnv1a32Path {
  const char* name;
  bool (*usable)();  // whether this processor and system can run it
  Fnv1a32Continue run;  // to be called only when usable() is true
};

// Plain first, then the vector paths from the narrowest to the widest.
extern const Fnv1a32Path FNV1A32_PATHS[];
extern const int FNV1A32_PATH_COUNT;

// The plain byte loop: any processor, and the tail of the vector paths.
uint32_t Fnv1a32Bytes(uint32_t hash, const unsigned char* bytes, uint64_t count);

// The vector paths. Each hashes whole groups of its width and leaves what remains
// to Fnv1a32Bytes.
bool Fnv1a32Avx2Usable();
uint32_t Fnv1a32Avx2(uint32_t hash, const unsigned char* bytes, uint64_t count);
bool Fnv1a32Avx512Usable();
uint32_t Fnv1a32Avx512(uint32_t hash, const unsigned char* bytes, uint64_t count);
