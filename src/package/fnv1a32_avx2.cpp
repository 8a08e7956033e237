// Fnv1a32 on AVX2 with the carry-less multiply: the bit planes of
// fnv1a32_avx512.cpp over 32-byte blocks. Without mask registers a plane is read
// with vpmovmskb (bit k moved to each byte's top first) and a mask is spread back
// into bytes with vpshufb and a compare.
#include <immintrin.h>

#include "package/fnv1a32_paths.h"
#include "package/fnv1a32_vector.h"

#define FNV1A32_AVX2 __attribute__((target("avx2,pclmul")))

namespace {

const uint32_t BLOCK_BYTES = 32;
// Blocks whose planes run side by side, measured as for AVX-512.
const uint32_t GROUP_BLOCKS = 8;
const uint32_t GROUP_BYTES = BLOCK_BYTES * GROUP_BLOCKS;
static_assert(FNV1A32_SPAN_BYTES % GROUP_BYTES == 0, "a span holds whole groups");

// Byte j of a 32-bit mask spread over a vector: for vpshufb, which indexes within
// each 128-bit half, then the bit each byte keeps.
const unsigned char MASK_BYTE_OF[BLOCK_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
const unsigned char MASK_BIT_OF[BLOCK_BYTES] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

// Bit k of each byte, as a 32-bit mask.
template <int k>
FNV1A32_AVX2 inline uint64_t Plane(__m256i bytes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(bytes, 7 - k)));
}

}  // namespace

bool Fnv1a32Avx2Usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
}

namespace {

// One plane of a group: see fnv1a32_avx512.cpp.
template <int k>
FNV1A32_AVX2 inline void StepPlane(const __m256i* data, __m256i* product, uint64_t& lowPlane,
                                   __m256i maskByteOf, __m256i maskBitOf) {
  const __m256i step = _mm256_set1_epi8(static_cast<char>(FNV1A32_LOW_PRIME << k));
#pragma GCC unroll 16
  for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
    const uint64_t dataBits = Plane<k>(data[u]);
    const uint64_t carryBits = k == 0 ? 0 : Plane<k>(product[u]);
    const uint64_t prefix = Fnv1a32PrefixXor(dataBits ^ carryBits);
    const uint64_t lowBits = (prefix << 1) ^ lowPlane;
    // Bits 31..63 of the prefix all hold the XOR of the whole block's 32 bits.
    lowPlane ^= 0 - (prefix >> 63);
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(lowBits ^ dataBits)), maskByteOf);
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, maskBitOf), maskBitOf);
    product[u] = _mm256_add_epi8(product[u], _mm256_and_si256(set, step));
  }
}

}  // namespace

FNV1A32_AVX2 uint32_t Fnv1a32Avx2(uint32_t hash, const unsigned char* bytes, uint64_t count) {
  const uint64_t whole = count - count % GROUP_BYTES;
  const unsigned char* end = bytes + whole;
  const __m256i maskByteOf = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(MASK_BYTE_OF));
  const __m256i maskBitOf = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(MASK_BIT_OF));
  const __m256i evenBytes = _mm256_set1_epi16(0x00FF);
  // The low bytes after the last block's bytes; byte 31's is the hash's own.
  __m256i after = _mm256_set1_epi8(static_cast<char>(hash));
  // Bit k of the low byte before the next block, as all zeros or all ones.
  uint64_t lowPlane[8];
  for (int k = 0; k < 8; ++k) lowPlane[k] = 0 - static_cast<uint64_t>((hash >> k) & 1);

  while (bytes < end) {
    const uint64_t left = static_cast<uint64_t>(end - bytes);
    const uint32_t offset = left < FNV1A32_SPAN_BYTES ? FNV1A32_SPAN_BYTES - static_cast<uint32_t>(left) : 0;
    __m256i sumLow = _mm256_setzero_si256();
    __m256i sumHigh = _mm256_setzero_si256();
    for (uint32_t at = offset; at < FNV1A32_SPAN_BYTES; at += GROUP_BYTES, bytes += GROUP_BYTES) {
      __m256i data[GROUP_BLOCKS];
      __m256i product[GROUP_BLOCKS];  // (x mod 2^k) * m mod 256, then x * m: the next l
    #pragma GCC unroll 16
  for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
        data[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + u * BLOCK_BYTES));
        product[u] = _mm256_setzero_si256();
      }
      StepPlane<0>(data, product, lowPlane[0], maskByteOf, maskBitOf);
      StepPlane<1>(data, product, lowPlane[1], maskByteOf, maskBitOf);
      StepPlane<2>(data, product, lowPlane[2], maskByteOf, maskBitOf);
      StepPlane<3>(data, product, lowPlane[3], maskByteOf, maskBitOf);
      StepPlane<4>(data, product, lowPlane[4], maskByteOf, maskBitOf);
      StepPlane<5>(data, product, lowPlane[5], maskByteOf, maskBitOf);
      StepPlane<6>(data, product, lowPlane[6], maskByteOf, maskBitOf);
      StepPlane<7>(data, product, lowPlane[7], maskByteOf, maskBitOf);
    #pragma GCC unroll 16
  for (uint32_t u = 0; u < GROUP_BLOCKS; ++u) {
        const __m256i low = _mm256_alignr_epi8(product[u], _mm256_permute2x128_si256(after, product[u], 0x21), 15);
        after = product[u];
        const __m256i mixed = _mm256_xor_si256(low, data[u]);
        const __m256i evenDelta = _mm256_sub_epi16(_mm256_and_si256(mixed, evenBytes), _mm256_and_si256(low, evenBytes));
        const __m256i oddDelta = _mm256_sub_epi16(_mm256_srli_epi16(mixed, 8), _mm256_srli_epi16(low, 8));
        const uint32_t weight = (at + u * BLOCK_BYTES) / 2;
        const __m256i* evenLow = reinterpret_cast<const __m256i*>(FNV1A32_WEIGHTS.evenLow + weight);
        const __m256i* oddLow = reinterpret_cast<const __m256i*>(FNV1A32_WEIGHTS.oddLow + weight);
        const __m256i* evenHigh = reinterpret_cast<const __m256i*>(FNV1A32_WEIGHTS.evenHigh + weight);
        const __m256i* oddHigh = reinterpret_cast<const __m256i*>(FNV1A32_WEIGHTS.oddHigh + weight);
        sumLow = _mm256_add_epi32(sumLow, _mm256_madd_epi16(evenDelta, _mm256_loadu_si256(evenLow)));
        sumLow = _mm256_add_epi32(sumLow, _mm256_madd_epi16(oddDelta, _mm256_loadu_si256(oddLow)));
        sumHigh = _mm256_add_epi32(sumHigh, _mm256_madd_epi16(evenDelta, _mm256_loadu_si256(evenHigh)));
        sumHigh = _mm256_add_epi32(sumHigh, _mm256_madd_epi16(oddDelta, _mm256_loadu_si256(oddHigh)));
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
