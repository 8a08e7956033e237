#include "install/installer_descendants.h"

#include <tlhelp32.h>

namespace {

// Processes beyond this many in one snapshot are not looked at.
const size_t SNAPSHOT_RECORDS_MAX = 4096;

// Only the UI thread takes snapshots; kept off its stack for their size.
ProcessRecord s_snapshot[SNAPSHOT_RECORDS_MAX];

size_t TakeProcessSnapshot(ProcessRecord* records, size_t capacity) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  size_t count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && count < capacity;
       more = Process32NextW(snapshot, &entry)) {
    ProcessRecord record = {entry.th32ProcessID, entry.th32ParentProcessID, 0};
    records[count++] = record;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

uint64_t ReadProcessCreationTime(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return 0;
  FILETIME creation, exit, kernel, user;
  uint64_t time = 0;
  if (GetProcessTimes(process, &creation, &exit, &kernel, &user))
    time = (uint64_t(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
  CloseHandle(process);
  return time;
}

size_t ListInstallerDescendants(DWORD installerId, uint64_t installerCreationTime,
                                ProcessRecord* descendants, size_t capacity) {
  size_t count = TakeProcessSnapshot(s_snapshot, SNAPSHOT_RECORDS_MAX);
  size_t linked = FindDescendants(s_snapshot, count, installerId, 0, DESCENT_BY_PARENT_ID,
                                  descendants, capacity);
  if (linked == 0) return 0;
  for (size_t i = 0; i < count; ++i) {
    ProcessRecord& record = s_snapshot[i];
    if (record.processId == installerId || ListsProcess(descendants, linked, record.processId))
      record.creationTime = ReadProcessCreationTime(record.processId);
  }
  return FindDescendants(s_snapshot, count, installerId, installerCreationTime,
                         DESCENT_BY_CREATION_TIME, descendants, capacity);
}
