// The temporary file on Windows: shared with no one while it is open, and
// renamed and removed through its handle; Ctrl+C, Ctrl+Break and closing the
// console remove it before they end the process.
// rand_s, the C runtime's door to the system's random numbers, is declared only on request.
#define _CRT_RAND_S
#include "output_file_platform.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <algorithm>

#include "file_name_rules.h"
#include "output_file.h"

namespace {

HANDLE Handle(const TemporaryFile& temporary) { return reinterpret_cast<HANDLE>(temporary.file); }

bool HandleIdentity(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  identity.volume = information.dwVolumeSerialNumber;
  identity.file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

void MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Ctrl+C, Ctrl+Break and a closed console end the tool through its console
// handler, on a thread of its own: the file is marked for deletion through its
// handle, and the lock, kept, stops the main thread from renaming it meanwhile.
CRITICAL_SECTION g_temporaryLock;
HANDLE g_temporaryFile = INVALID_HANDLE_VALUE;

BOOL WINAPI RemoveTemporaryOnBreak(DWORD) {
  EnterCriticalSection(&g_temporaryLock);
  if (g_temporaryFile != INVALID_HANDLE_VALUE) MarkForDeletion(g_temporaryFile);
  return FALSE;  // on to the default handler, which ends the process as usual
}

}  // namespace

std::string LastError() { return "Windows error " + std::to_string(GetLastError()); }

std::string WriteError() { return LastError(); }

bool RandomBits(uint64_t& bits) {
  unsigned int low, high;
  if (rand_s(&low) != 0 || rand_s(&high) != 0) return false;
  bits = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool NamesDevice(const std::string& path) { return IsWindowsDeviceName(LastPathComponent(path)); }

bool OpenOutputFolder(const std::string&, TemporaryFile& temporary, std::string&) {
  temporary.folder = -1;
  return true;
}

void CloseOutputFolder(const TemporaryFile&) {}

// A new file only, shared with no one while it is open: no other program can
// write, rename or remove it under the tool.
bool CreateNewFile(TemporaryFile& temporary, bool& exists) {
  HANDLE file = CreateFileW(WidePath(temporary.path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  exists = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
  temporary.file = reinterpret_cast<intptr_t>(file);
  return file != INVALID_HANDLE_VALUE;
}

bool WriteAndFlush(const TemporaryFile& temporary, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(Handle(temporary), bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return FlushFileBuffers(Handle(temporary)) != 0;
}

bool ReadBack(const TemporaryFile& temporary, std::vector<unsigned char>& into) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(Handle(temporary), start, nullptr, FILE_BEGIN)) return false;
  size_t done = 0;
  DWORD got = 1;
  while (done < into.size() && got > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(into.size() - done, 1u << 30));
    if (!ReadFile(Handle(temporary), into.data() + done, chunk, &got, nullptr)) return false;
    done += got;
  }
  into.resize(done);
  return true;
}

bool StillNamed(const TemporaryFile& temporary) {
  FileIdentity written, named;
  return HandleIdentity(Handle(temporary), written) && InspectPath(temporary.path, named) == KIND_REGULAR &&
         SameFile(written, named);
}

// The rename goes through the handle, to the path as given.
bool FolderStayed(const TemporaryFile&, const std::string&) { return true; }

// Through the handle, so that the file renamed is the one written.
bool RenameOver(const TemporaryFile& temporary, const std::string& path) {
  std::wstring target = WidePath(path);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(Handle(temporary), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) !=
             0 &&
         FlushFileBuffers(Handle(temporary)) != 0;
}

// Removes the file through its handle, whatever its name now is, and closes it.
void Discard(const TemporaryFile& temporary, bool /*stillNamed*/) {
  MarkForDeletion(Handle(temporary));
  CloseHandle(Handle(temporary));
}

bool CloseFile(const TemporaryFile& temporary) { return CloseHandle(Handle(temporary)) != 0; }

// The rename's own write-through flush covers the folder's entry.
bool FlushFolder(const TemporaryFile&) { return true; }

void HoldSignals() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    InitializeCriticalSection(&g_temporaryLock);
    SetConsoleCtrlHandler(RemoveTemporaryOnBreak, TRUE);
  }
  EnterCriticalSection(&g_temporaryLock);
}

void ReleaseSignals() { LeaveCriticalSection(&g_temporaryLock); }

void NoteTemporaryFile(const TemporaryFile& temporary) { g_temporaryFile = Handle(temporary); }
void ForgetTemporaryFile() { g_temporaryFile = INVALID_HANDLE_VALUE; }

void RemoveTemporaryFile() {
  if (g_temporaryFile != INVALID_HANDLE_VALUE) MarkForDeletion(g_temporaryFile);
}
