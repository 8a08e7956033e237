/*
 * Averages blocks by summing each of a pixel's four bytes apart and putting each mean back in the
 * position it came from, so the result does not depend on which channel is which.
 */
#include "splash/box_filter.h"

#include <cstring>

namespace {

uint32_t LoadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void ReduceBox4x4(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* target,
                  ptrdiff_t targetStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t* out = target + y * targetStride;
    for (int x = 0; x < width; ++x) {
      uint32_t sums[4] = {0, 0, 0, 0};
      for (int row = 0; row < 4; ++row) {
        const uint8_t* in = source + (4 * y + row) * sourceStride + 16 * x;
        for (int column = 0; column < 4; ++column) {
          const uint32_t pixel = LoadPixel(in + 4 * column);
          sums[0] += pixel & 0xFF;
          sums[1] += (pixel >> 8) & 0xFF;
          sums[2] += (pixel >> 16) & 0xFF;
          sums[3] += pixel >> 24;
        }
      }
      // Sixteen bytes add up to at most 4080, and 4080 >> 4 is 255, so no mean spills into its
      // neighbour.
      const uint32_t mean = (sums[0] >> 4) | ((sums[1] >> 4) << 8) |
                            ((sums[2] >> 4) << 16) | ((sums[3] >> 4) << 24);
      std::memcpy(out + 4 * x, &mean, sizeof mean);
    }
  }
}
