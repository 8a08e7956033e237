#include "package/byte_buffer.h"

#include <stdlib.h>

// The host build stands in the C heap for the process heap.
bool AllocateBuffer(ByteBuffer& buffer, uint64_t count) {
  ReleaseBuffer(buffer);
  if (count > SIZE_MAX) return false;
  void* block = malloc(count == 0 ? 1 : static_cast<size_t>(count));
  if (block == nullptr) return false;
  buffer.data = static_cast<unsigned char*>(block);
  buffer.length = count;
  return true;
}

void ReleaseBuffer(ByteBuffer& buffer) {
  free(buffer.data);
  buffer.data = nullptr;
  buffer.length = 0;
}
