// The launcher that notes how it judges itself and in which COM apartment its worker
// waits: the shipped entry and objects, with three calls watched by ld's --wrap. For
// the tests alone; the shipped program has no such switch. Each watched call appends
// a line to the file TIRVO_TEST_TRUST_RECORD names:
//   check=held:H same:S writable:W   for each signature check through a held file:
//                                    H 1 when the file is the launcher's own hold
//                                    (g_launcher.launcherFile), S 1 when it is the
//                                    file at the launcher's path, W 1 when that path
//                                    could be opened for writing meanwhile;
//   wait=0xHHHHHHHH                  CoGetApartmentType's result as the installer's
//                                    process is about to be waited for, right after
//                                    the shell's launch;
//   cleanup=0xHHHHHHHH               the same as the clean-up begins, before its sleeps.
#include <windows.h>
#include <objbase.h>
#include <stdio.h>

#include "app/launcher_state.h"
#include "install/staging.h"
#include "signature/code_signature.h"

namespace {

void Record(const char* line) {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"TIRVO_TEST_TRUST_RECORD", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, DWORD(strlen(line)), &written, nullptr);
  CloseHandle(file);
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// ole32 is bound late in the launcher, and this is no function of its list.
HRESULT ApartmentType() {
  typedef HRESULT(WINAPI * GetApartmentType)(APTTYPE*, APTTYPEQUALIFIER*);
  GetApartmentType get = reinterpret_cast<GetApartmentType>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32),
                                             "CoGetApartmentType")));
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  return get != nullptr ? get(&type, &qualifier) : E_NOTIMPL;
}

void RecordApartment(const char* moment) {
  char line[64];
  snprintf(line, sizeof line, "%s=0x%08lX\n", moment, static_cast<unsigned long>(ApartmentType()));
  Record(line);
}

}  // namespace

void RealCheckSignatureAlone(const wchar_t*, HANDLE, SignatureCheck&)
    asm("__real__Z19CheckSignatureAlonePKwPvR14SignatureCheck");
void WatchedCheckSignatureAlone(const wchar_t*, HANDLE, SignatureCheck&)
    asm("__wrap__Z19CheckSignatureAlonePKwPvR14SignatureCheck");
uint64_t RealProcessCreationTime(HANDLE) asm("__real__Z19ProcessCreationTimePv");
uint64_t WatchedProcessCreationTime(HANDLE) asm("__wrap__Z19ProcessCreationTimePv");
void RealCleanUpStaging(StagedInstaller&) asm("__real__Z14CleanUpStagingR15StagedInstaller");
void WatchedCleanUpStaging(StagedInstaller&) asm("__wrap__Z14CleanUpStagingR15StagedInstaller");

void WatchedCheckSignatureAlone(const wchar_t* path, HANDLE file, SignatureCheck& check) {
  wchar_t launcher[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, launcher, MAX_PATH);
  HANDLE byPath = length > 0 && length < MAX_PATH
                      ? CreateFileW(launcher, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr)
                      : INVALID_HANDLE_VALUE;
  HANDLE writer = CreateFileW(launcher, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  char line[64];
  snprintf(line, sizeof line, "check=held:%d same:%d writable:%d\n",
           file != nullptr && file == g_launcher.launcherFile ? 1 : 0,
           byPath != INVALID_HANDLE_VALUE && SameFile(file, byPath) ? 1 : 0, writer != INVALID_HANDLE_VALUE ? 1 : 0);
  if (byPath != INVALID_HANDLE_VALUE) CloseHandle(byPath);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  Record(line);
  RealCheckSignatureAlone(path, file, check);
}

uint64_t WatchedProcessCreationTime(HANDLE process) {
  RecordApartment("wait");
  return RealProcessCreationTime(process);
}

void WatchedCleanUpStaging(StagedInstaller& staged) {
  RecordApartment("cleanup");
  RealCleanUpStaging(staged);
}
