#include "package/present_pages.h"

#include <windows.h>

namespace {

// The smallest page of any Windows on x64 or ARM64; a step of it touches every page
// of any larger size too.
const uint64_t PAGE_BYTES = 4096;
// A thread that only writes a byte a page needs little stack.
const SIZE_T TOUCH_STACK_BYTES = 64 * 1024;

struct Slice {
  volatile unsigned char* first;
  uint64_t length;
};

DWORD WINAPI TouchSlice(LPVOID parameter) {
  const Slice& slice = *static_cast<const Slice*>(parameter);
  for (uint64_t offset = 0; offset < slice.length; offset += PAGE_BYTES) slice.first[offset] = 0;
  // The block need not start on a page: its last byte may lie on a page of its own.
  if (slice.length > 0) slice.first[slice.length - 1] = 0;
  return 0;
}

}  // namespace

uint32_t PresentPagesThreads(uint64_t length, uint32_t cores) {
  uint64_t threads = length / PRESENT_PAGES_BYTES_PER_THREAD;
  if (threads > cores) threads = cores;
  if (threads > PRESENT_PAGES_MAX_THREADS) threads = PRESENT_PAGES_MAX_THREADS;
  return threads < 2 ? 1 : static_cast<uint32_t>(threads);
}

uint32_t AvailableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  uint32_t cores = 0;
  for (; process != 0; process &= process - 1) ++cores;
  return cores > 0 ? cores : 1;
}

void MakePagesPresent(unsigned char* block, uint64_t length, uint32_t threads) {
  if (threads < 2) return;
  if (threads > PRESENT_PAGES_MAX_THREADS) threads = PRESENT_PAGES_MAX_THREADS;
  // Whole pages to each slice, the caller's the last and shortest.
  uint64_t pages = (length + PAGE_BYTES - 1) / PAGE_BYTES;
  uint64_t sliceBytes = (pages + threads - 1) / threads * PAGE_BYTES;
  Slice slices[PRESENT_PAGES_MAX_THREADS];
  HANDLE started[PRESENT_PAGES_MAX_THREADS];
  uint32_t count = 0;
  uint64_t offset = 0;
  for (uint32_t index = 0; index < threads && offset < length; ++index) {
    uint64_t rest = length - offset;
    slices[index] = {block + offset, rest < sliceBytes ? rest : sliceBytes};
    offset += slices[index].length;
    if (offset >= length) {
      TouchSlice(&slices[index]);
      break;
    }
    HANDLE thread = CreateThread(nullptr, TOUCH_STACK_BYTES, TouchSlice, &slices[index],
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread != nullptr) started[count++] = thread;
  }
  if (count > 0) WaitForMultipleObjects(count, started, TRUE, INFINITE);
  for (uint32_t index = 0; index < count; ++index) CloseHandle(started[index]);
}
