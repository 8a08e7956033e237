#pragma once
#include <stdint.h>

// A block of the process heap and the number of meaningful bytes in it.
// Empty is {nullptr, 0}. A holding buffer always has room for at least one byte,
// so a zero-length buffer can still hold a block. Owned by the variable that
// declares it, never copied, and released explicitly with ReleaseBuffer.
struct ByteBuffer {
  unsigned char* data;
  uint64_t length;
};

// Gives back any earlier block, then takes a fresh, uninitialised block of count
// bytes (one byte when count is 0). True: data is the block and length is count.
// False: the buffer is empty. On Windows a large block comes with its pages present
// (present_pages.h), ready to be filled at once.
bool AllocateBuffer(ByteBuffer& buffer, uint64_t count);

// Gives the block back, if any, and leaves the buffer empty. Harmless on an
// empty buffer, any number of times.
void ReleaseBuffer(ByteBuffer& buffer);
