#include "package/byte_buffer.h"

#include <windows.h>

#include "package/present_pages.h"

bool AllocateBuffer(ByteBuffer& buffer, uint64_t count) {
  ReleaseBuffer(buffer);
  // SIZE_T is 64 bits wide here, so the count is never cut.
  void* block = HeapAlloc(GetProcessHeap(), 0, count == 0 ? 1 : static_cast<SIZE_T>(count));
  if (block == nullptr) return false;
  // Every block is filled at once, by a read or a copy, which would take the faults
  // of a fresh block one at a time.
  MakePagesPresent(static_cast<unsigned char*>(block), count, PresentPagesThreads(count, AvailableCores()));
  buffer.data = static_cast<unsigned char*>(block);
  buffer.length = count;
  return true;
}

void ReleaseBuffer(ByteBuffer& buffer) {
  if (buffer.data != nullptr) HeapFree(GetProcessHeap(), 0, buffer.data);
  buffer.data = nullptr;
  buffer.length = 0;
}
