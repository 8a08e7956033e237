// Fnv1a32 on AVX2 with the carry-less multiply: the bit planes of
// fnv1a32_avx512.cpp over 64-byte blocks, each held in two 32-byte halves so that
// a plane is still one 64-bit mask. Without mask registers a plane is read with
// vpmovmskb (bit k moved to each byte's top first), and a mask is spread back into
// bytes with vpshufb and a compare, to pick with vpblendvb the bytes that add m << k.
#include <immintrin.h>

#include "package/fnv1a32_paths.h"
#include "package/fnv1a32_vector.h"

#define FNV1A32_AVX2 __attribute__((target("avx2,pclmul")))

namespace {

const uint32_t HALF_BYTES = 32;
const uint32_t BLOCK_BYTES = 2 * HALF_BYTES;
// Blocks whose planes run side by side: 4 measured fastest on
// bench/package/fnv1a32_bench (8 runs out of registers).
const uint32_t GROUP_BLOCKS = 4;
const uint32_t GROUP_BYTES = BLOCK_BYTES * GROUP_BLOCKS;
static_assert(FNV1A32_SPAN_BYTES % GROUP_BYTES == 0, "a span holds whole groups");

// For vpshufb, which indexes within each 128-bit lane: byte j of a half takes the
// mask's byte j / 8 (of the low or the high 32 bits), then keeps bit j % 8.
const unsigned char MASK_BYTE_OF_LOW[HALF_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                    2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
const unsigned char MASK_BYTE_OF_HIGH[HALF_BYTES] = {4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5,
                                                     6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7};
const unsigned char MASK_BIT_OF[HALF_BYTES] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
                                               1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

struct Block {
  __m256i low;
  __m256i high;
};

struct SpreadTables {
  __m256i byteOfLow;
  __m256i byteOfHigh;
  __m256i bitOf;
};

FNV1A32_AVX2 inline __m256i Load(const void* bytes) { return _mm256_loadu_si256(static_cast<const __m256i*>(bytes)); }

// 0xFF in each byte of the half whose bit of the mask is set.
FNV1A32_AVX2 inline __m256i Spread(__m256i mask, __m256i byteOf, __m256i bitOf) {
  return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(mask, byteOf), bitOf), bitOf);
}

// Plane k of every block of a group, as in fnv1a32_avx512.cpp. Shifted left by
// 7 - k, a byte's bit k is its top bit, which vpmovmskb and vpblendvb read.
template <int k>
FNV1A32_AVX2 inline void StepPlane(const Block* data, Block* product, uint64_t& lowPlane, const SpreadTables& spread) {
  const __m256i step = _mm256_set1_epi8(static_cast<char>(FNV1A32_LOW_PRIME << k));
#pragma GCC unroll 16
  for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
    const __m256i dataLow = _mm256_slli_epi16(data[u].low, 7 - k);
    const __m256i dataHigh = _mm256_slli_epi16(data[u].high, 7 - k);
    const __m256i mixedLow = k == 0 ? dataLow : _mm256_xor_si256(dataLow, _mm256_slli_epi16(product[u].low, 7 - k));
    const __m256i mixedHigh = k == 0 ? dataHigh : _mm256_xor_si256(dataHigh, _mm256_slli_epi16(product[u].high, 7 - k));
    const uint64_t mixedBits = static_cast<uint32_t>(_mm256_movemask_epi8(mixedLow)) |
                               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(mixedHigh))) << 32;
    const uint64_t prefix = Fnv1a32PrefixXor(mixedBits);
    const uint64_t lowBits = (prefix << 1) ^ lowPlane;
    lowPlane ^= 0 - (prefix >> 63);
    const __m256i lowMask = _mm256_set1_epi64x(static_cast<long long>(lowBits));
    // x's bit k, as each byte's top bit: the low byte's bit XOR the data's.
    const __m256i pickLow = _mm256_xor_si256(Spread(lowMask, spread.byteOfLow, spread.bitOf), dataLow);
    const __m256i pickHigh = _mm256_xor_si256(Spread(lowMask, spread.byteOfHigh, spread.bitOf), dataHigh);
    product[u].low = _mm256_blendv_epi8(product[u].low, _mm256_add_epi8(product[u].low, step), pickLow);
    product[u].high = _mm256_blendv_epi8(product[u].high, _mm256_add_epi8(product[u].high, step), pickHigh);
  }
}

}  // namespace

bool Fnv1a32Avx2Usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
}

FNV1A32_AVX2 uint32_t Fnv1a32Avx2(uint32_t hash, const unsigned char* bytes, uint64_t count) {
  const uint64_t whole = count - count % GROUP_BYTES;
  const unsigned char* end = bytes + whole;
  const SpreadTables spread = {Load(MASK_BYTE_OF_LOW), Load(MASK_BYTE_OF_HIGH), Load(MASK_BIT_OF)};
  const __m256i evenBytes = _mm256_set1_epi16(0x00FF);
  // The low bytes after the last half's bytes; byte 31's is the hash's own.
  __m256i after = _mm256_set1_epi8(static_cast<char>(hash));
  // Bit k of the low byte before the next block, as all zeros or all ones.
  uint64_t lowPlane[8];
  Fnv1a32LowPlanes(hash, lowPlane);

  while (bytes < end) {
    const uint32_t offset = Fnv1a32SpanOffset(static_cast<uint64_t>(end - bytes));
    __m256i sumLow = _mm256_setzero_si256();
    __m256i sumHigh = _mm256_setzero_si256();
    for (uint32_t at = offset; at < FNV1A32_SPAN_BYTES; at += GROUP_BYTES, bytes += GROUP_BYTES) {
      Block data[GROUP_BLOCKS];
      Block product[GROUP_BLOCKS];  // (x mod 2^k) * m mod 256, then x * m: the next l
#pragma GCC unroll 16
      for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
        data[u] = {Load(bytes + u * BLOCK_BYTES), Load(bytes + u * BLOCK_BYTES + HALF_BYTES)};
        product[u] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
      }
      StepPlane<0>(data, product, lowPlane[0], spread);
      StepPlane<1>(data, product, lowPlane[1], spread);
      StepPlane<2>(data, product, lowPlane[2], spread);
      StepPlane<3>(data, product, lowPlane[3], spread);
      StepPlane<4>(data, product, lowPlane[4], spread);
      StepPlane<5>(data, product, lowPlane[5], spread);
      StepPlane<6>(data, product, lowPlane[6], spread);
      StepPlane<7>(data, product, lowPlane[7], spread);
#pragma GCC unroll 16
      for (uint32_t h = 0; h < 2 * GROUP_BLOCKS; ++h) {
        const __m256i next = h % 2 == 0 ? product[h / 2].low : product[h / 2].high;
        const __m256i low = _mm256_alignr_epi8(next, _mm256_permute2x128_si256(after, next, 0x21), 15);
        after = next;
        const __m256i mixed = _mm256_xor_si256(low, h % 2 == 0 ? data[h / 2].low : data[h / 2].high);
        const __m256i evenDelta = _mm256_sub_epi16(_mm256_and_si256(mixed, evenBytes), _mm256_and_si256(low, evenBytes));
        const __m256i oddDelta = _mm256_sub_epi16(_mm256_srli_epi16(mixed, 8), _mm256_srli_epi16(low, 8));
        const uint32_t weight = (at + h * HALF_BYTES) / 2;
        sumLow = _mm256_add_epi32(sumLow, _mm256_madd_epi16(evenDelta, Load(FNV1A32_WEIGHTS.evenLow + weight)));
        sumLow = _mm256_add_epi32(sumLow, _mm256_madd_epi16(oddDelta, Load(FNV1A32_WEIGHTS.oddLow + weight)));
        sumHigh = _mm256_add_epi32(sumHigh, _mm256_madd_epi16(evenDelta, Load(FNV1A32_WEIGHTS.evenHigh + weight)));
        sumHigh = _mm256_add_epi32(sumHigh, _mm256_madd_epi16(oddDelta, Load(FNV1A32_WEIGHTS.oddHigh + weight)));
      }
    }
    const __m256i lanes = _mm256_add_epi32(sumLow, _mm256_slli_epi32(sumHigh, 16));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    hash = hash * Fnv1a32SpanPower(offset) + static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
  }
  return Fnv1a32Bytes(hash, bytes, count - whole);
}
