// Fnv1a32 on AVX-512 (BW, VBMI) with the carry-less multiply.
//
// The low byte of the hash runs on its own: l' = (l ^ b) * m mod 256, m = 0x93, the
// prime's low byte. That chain is the only serial part (fnv1a32_vector.h has the
// rest), and it splits into bit planes. For an odd m, bit k of x * m is x's bit k
// XOR a bit c_k that x's bits below k alone decide. So once planes 0..k-1 of every
// x in a block are known, c_k is known for all of them at once, and plane k of l is
// plane k of the incoming low byte XOR a running XOR of b's plane k and c_k: a
// prefix XOR over 64 bits, one carry-less multiply by all ones. From block to block
// only the eight bits of the low byte carry over, so the blocks of a group run
// their planes side by side, each a few operations behind the one before.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers fill unused operands with a deliberately undefined
// value, which its own flow analysis then reports as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "package/fnv1a32_paths.h"
#include "package/fnv1a32_vector.h"

#define FNV1A32_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,pclmul")))

namespace {

const uint32_t BLOCK_BYTES = 64;
// Blocks whose planes run side by side: enough independent chains to hide the
// latency of one plane's step (8 measured fastest on bench/package/fnv1a32_bench;
// 16 runs out of registers).
const uint32_t GROUP_BLOCKS = 8;
const uint32_t GROUP_BYTES = BLOCK_BYTES * GROUP_BLOCKS;
static_assert(FNV1A32_SPAN_BYTES % GROUP_BYTES == 0, "a span holds whole groups");

// For vpermt2b: byte 0 from the first table's byte 63, byte j from the second's j - 1.
const unsigned char SHIFT_IN_INDEX[BLOCK_BYTES] = {
   63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,
   79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
   95,  96,  97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
  111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126};

// Plane k of every block of a group. product holds (x mod 2^k) * m mod 256 for each
// byte, so its bit k is c_k; adding m << k where x has bit k extends it to bit k + 1,
// and after plane 7 it is x * m mod 256, the low byte before the next byte. A
// block's incoming bit of the low byte is the one the block before left.
template <int k>
FNV1A32_AVX512 inline void StepPlane(const __m512i* data, __m512i* product, uint64_t& lowPlane) {
  const __m512i bit = _mm512_set1_epi8(static_cast<char>(1 << k));
  const __m512i step = _mm512_set1_epi8(static_cast<char>(FNV1A32_LOW_PRIME << k));
#pragma GCC unroll 16
  for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
    const uint64_t dataBits = _mm512_test_epi8_mask(data[u], bit);
    const uint64_t carryBits = k == 0 ? 0 : _mm512_test_epi8_mask(product[u], bit);
    const uint64_t prefix = Fnv1a32PrefixXor(dataBits ^ carryBits);
    const uint64_t lowBits = (prefix << 1) ^ lowPlane;
    lowPlane ^= 0 - (prefix >> 63);
    product[u] = _mm512_mask_add_epi8(product[u], lowBits ^ dataBits, product[u], step);
  }
}

}  // namespace

bool Fnv1a32Avx512Usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("pclmul");
}

FNV1A32_AVX512 uint32_t Fnv1a32Avx512(uint32_t hash, const unsigned char* bytes, uint64_t count) {
  const uint64_t whole = count - count % GROUP_BYTES;
  const unsigned char* end = bytes + whole;
  const __m512i shiftIn = _mm512_loadu_si512(SHIFT_IN_INDEX);
  const __m512i evenBytes = _mm512_set1_epi16(0x00FF);
  // The low bytes after the last block's bytes; byte 63's is the hash's own.
  __m512i after = _mm512_set1_epi8(static_cast<char>(hash));
  // Bit k of the low byte before the next block, as all zeros or all ones.
  uint64_t lowPlane[8];
  Fnv1a32LowPlanes(hash, lowPlane);

  while (bytes < end) {
    const uint32_t offset = Fnv1a32SpanOffset(static_cast<uint64_t>(end - bytes));
    __m512i sumLow = _mm512_setzero_si512();
    __m512i sumHigh = _mm512_setzero_si512();
    for (uint32_t at = offset; at < FNV1A32_SPAN_BYTES; at += GROUP_BYTES, bytes += GROUP_BYTES) {
      __m512i data[GROUP_BLOCKS];
      __m512i product[GROUP_BLOCKS];  // (x mod 2^k) * m mod 256, then x * m: the next l
#pragma GCC unroll 16
      for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
        data[u] = _mm512_loadu_si512(bytes + u * BLOCK_BYTES);
        product[u] = _mm512_setzero_si512();
      }
      StepPlane<0>(data, product, lowPlane[0]);
      StepPlane<1>(data, product, lowPlane[1]);
      StepPlane<2>(data, product, lowPlane[2]);
      StepPlane<3>(data, product, lowPlane[3]);
      StepPlane<4>(data, product, lowPlane[4]);
      StepPlane<5>(data, product, lowPlane[5]);
      StepPlane<6>(data, product, lowPlane[6]);
      StepPlane<7>(data, product, lowPlane[7]);
#pragma GCC unroll 16
      for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
        const __m512i low = _mm512_permutex2var_epi8(after, shiftIn, product[u]);
        after = product[u];
        const __m512i mixed = _mm512_xor_si512(low, data[u]);
        const __m512i evenDelta = _mm512_sub_epi16(_mm512_and_si512(mixed, evenBytes), _mm512_and_si512(low, evenBytes));
        const __m512i oddDelta = _mm512_sub_epi16(_mm512_srli_epi16(mixed, 8), _mm512_srli_epi16(low, 8));
        const uint32_t weight = (at + u * BLOCK_BYTES) / 2;
        sumLow = _mm512_add_epi32(sumLow, _mm512_madd_epi16(evenDelta, _mm512_loadu_si512(FNV1A32_WEIGHTS.evenLow + weight)));
        sumLow = _mm512_add_epi32(sumLow, _mm512_madd_epi16(oddDelta, _mm512_loadu_si512(FNV1A32_WEIGHTS.oddLow + weight)));
        sumHigh = _mm512_add_epi32(sumHigh, _mm512_madd_epi16(evenDelta, _mm512_loadu_si512(FNV1A32_WEIGHTS.evenHigh + weight)));
        sumHigh = _mm512_add_epi32(sumHigh, _mm512_madd_epi16(oddDelta, _mm512_loadu_si512(FNV1A32_WEIGHTS.oddHigh + weight)));
      }
    }
    const uint32_t dot = static_cast<uint32_t>(_mm512_reduce_add_epi32(_mm512_add_epi32(sumLow, _mm512_slli_epi32(sumHigh, 16))));
    hash = hash * Fnv1a32SpanPower(offset) + dot;
  }
  return Fnv1a32Bytes(hash, bytes, count - whole);
}
