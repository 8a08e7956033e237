/*
 * Finds the processes an installer started by copying a Toolhelp listing into a heap block and
 * passing it to GatherDescendants, which gets creation times through a callback that opens
 * processes by ID. The block outlives each call, so the caller must release it, after a failure
 * too.
 */
#include "install/installer_descendants.h"

#include <tlhelp32.h>

namespace {

// Enough for a desktop's processes at the first try.
const size_t SNAPSHOT_FIRST_CAPACITY = 512;

bool Grow(ProcessSnapshot& snapshot) {
  size_t capacity = snapshot.capacity == 0 ? SNAPSHOT_FIRST_CAPACITY : snapshot.capacity * 2;
  HANDLE heap = GetProcessHeap();
  // Capacity goes 0, 512, 1024 and so on. When HeapReAlloc fails the old block stays valid, so
  // records and capacity change only after success and the block can still be freed.
  void* block = snapshot.records == nullptr
                    ? HeapAlloc(heap, 0, capacity * sizeof(ProcessRecord))
                    : HeapReAlloc(heap, 0, snapshot.records, capacity * sizeof(ProcessRecord));
  if (block == nullptr) return false;
  snapshot.records = static_cast<ProcessRecord*>(block);
  snapshot.capacity = capacity;
  return true;
}

bool TakeProcessSnapshot(ProcessSnapshot& snapshot) {
  // Only the count is reset; block and capacity stay for reuse.
  snapshot.count = 0;
  HANDLE toolhelp = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (toolhelp == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry;
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  bool complete = true;
  for (BOOL more = Process32FirstW(toolhelp, &entry); more; more = Process32NextW(toolhelp, &entry)) {
    if (snapshot.count == snapshot.capacity && !Grow(snapshot)) {
      // A partial listing counts as failure, since a missing parent would hide its descendants.
      complete = false;
      break;
    }
    ProcessRecord record = {entry.th32ProcessID, entry.th32ParentProcessID, 0};
    snapshot.records[snapshot.count++] = record;
  }
  CloseHandle(toolhelp);
  return complete;
}

uint64_t ReadCreationTimeById(uint32_t processId, void*) { return ReadProcessCreationTime(processId); }

}  // namespace

uint64_t ProcessCreationTime(HANDLE process) {
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
  return (uint64_t(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

uint64_t ReadProcessCreationTime(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return 0;
  uint64_t time = ProcessCreationTime(process);
  CloseHandle(process);
  return time;
}

void ReleaseProcessSnapshot(ProcessSnapshot& snapshot) {
  if (snapshot.records != nullptr) HeapFree(GetProcessHeap(), 0, snapshot.records);
  // Nulling the pointer makes a second release harmless and the next Grow allocate afresh.
  snapshot = ProcessSnapshot();
}

bool ListInstallerDescendants(DWORD installerId, uint64_t installerCreationTime, ProcessSnapshot& snapshot,
                              size_t* descendantCount) {
  *descendantCount = 0;
  if (!TakeProcessSnapshot(snapshot)) return false;
  *descendantCount = GatherDescendants(snapshot.records, snapshot.count, installerId, installerCreationTime,
                                       ReadCreationTimeById, nullptr);
  return true;
}
