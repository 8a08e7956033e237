#pragma once
// What the vector paths of Fnv1a32 share: the dot product's weights and the prefix
// XOR of the low byte's bit planes.
#include <immintrin.h>
#include <stdint.h>

#include "package/fnv1a32_paths.h"

// Since XOR changes only the low byte, h ^ b is h + d with d = (l ^ b) - l, l the
// hash's low byte: each step is h = (h + d) * P. Over a span of n bytes the hash is
// then h * P^n plus the sum of d_i * P^(n - i), a dot product that vector lanes
// take in any order, given the d_i. These are its weights for a span of
// FNV1A32_SPAN_BYTES; a shorter span of n bytes starts at offset SPAN - n.
const uint32_t FNV1A32_SPAN_BYTES = 512;

// Each weight split for vpmaddwd's signed 16-bit products: low is its low half read
// as signed, high the rest, so that weight = low + high * 65536 (mod 2^32). 16-bit
// lanes hold a vector's even bytes apart from its odd ones, so they are kept apart:
// even[j] is byte 2j's weight, odd[j] byte 2j + 1's.
struct Fnv1a32Weights {
  int16_t evenLow[FNV1A32_SPAN_BYTES / 2];
  int16_t evenHigh[FNV1A32_SPAN_BYTES / 2];
  int16_t oddLow[FNV1A32_SPAN_BYTES / 2];
  int16_t oddHigh[FNV1A32_SPAN_BYTES / 2];
};

constexpr Fnv1a32Weights MakeFnv1a32Weights() {
  Fnv1a32Weights weights{};
  uint32_t power = FNV1A32_PRIME;  // byte SPAN - 1's weight, P^1
  for (uint32_t i = FNV1A32_SPAN_BYTES; i-- > 0; power *= FNV1A32_PRIME) {
    int16_t low = static_cast<int16_t>(power & 0xFFFF);
    int16_t high = static_cast<int16_t>((power - static_cast<uint32_t>(int32_t{low})) >> 16);
    if (i % 2 == 0) {
      weights.evenLow[i / 2] = low;
      weights.evenHigh[i / 2] = high;
    } else {
      weights.oddLow[i / 2] = low;
      weights.oddHigh[i / 2] = high;
    }
  }
  return weights;
}

alignas(64) inline constexpr Fnv1a32Weights FNV1A32_WEIGHTS = MakeFnv1a32Weights();

// Where the span holding the next left bytes (a whole number of groups) starts in
// the weight table: a last, shorter span takes the table's end.
inline uint32_t Fnv1a32SpanOffset(uint64_t left) {
  return left < FNV1A32_SPAN_BYTES ? FNV1A32_SPAN_BYTES - static_cast<uint32_t>(left) : 0;
}

// P^(SPAN - offset) for an even offset: what a hash is multiplied by over a span
// that starts there.
inline uint32_t Fnv1a32SpanPower(uint32_t offset) {
  return static_cast<uint32_t>(int32_t{FNV1A32_WEIGHTS.evenLow[offset / 2]}) +
         (static_cast<uint32_t>(static_cast<uint16_t>(FNV1A32_WEIGHTS.evenHigh[offset / 2])) << 16);
}

// The prime's low byte: the low byte's own multiplier.
const int FNV1A32_LOW_PRIME = FNV1A32_PRIME & 0xFF;

// Bit k of hash's low byte as all zeros or all ones, for k = 0..7: the planes'
// incoming low byte before the first block.
inline void Fnv1a32LowPlanes(uint32_t hash, uint64_t lowPlane[8]) {
  for (int k = 0; k < 8; ++k) lowPlane[k] = 0 - static_cast<uint64_t>((hash >> k) & 1);
}

// Bit i of the result is the XOR of bits 0..i: a carry-less multiply by all ones.
__attribute__((target("pclmul"))) inline uint64_t Fnv1a32PrefixXor(uint64_t bits) {
  __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi64x(-1), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
}
