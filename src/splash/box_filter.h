#pragma once

#include <cstddef>
#include <cstdint>

// Reduces a 32-bit premultiplied image by 4 in each direction: each target pixel
// gets, channel by channel, the mean (rounded down) of the 4 × 4 source block at
// (4x, 4y). The source must hold 4·width × 4·height pixels. Strides are signed
// byte counts between rows, so bottom-up images work too.
void ReduceBox4x4(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* target,
                  ptrdiff_t targetStride, int width, int height);
