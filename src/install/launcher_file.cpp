#include "install/launcher_file.h"

#include "app/launcher_state.h"
#include "package/mapped_image.h"

namespace {

// The launcher's headers take 1,024 bytes; more would be no image of ours.
const DWORD HEADER_READ_BYTES = 4096;

uint32_t ErrorCode(DWORD error) { return static_cast<uint32_t>(HRESULT_FROM_WIN32(error)); }

}  // namespace

bool LauncherPath(PathBuffer& path, DWORD& error) {
  DWORD length = GetModuleFileNameW(nullptr, path.text, PATH_BUFFER_UNITS);
  if (length != 0 && length < PATH_BUFFER_UNITS) return true;
  error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
  return false;
}

void HoldLauncherFile() {
  PathBuffer path;
  DWORD error = ERROR_SUCCESS;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (LauncherPath(path, error)) {
    held = CreateFileW(path.text, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) error = GetLastError();
  }
  g_launcher.launcherFile = held != INVALID_HANDLE_VALUE ? held : nullptr;
  g_launcher.launcherFileError = error;
}

void ReleaseLauncherFile() {
  if (g_launcher.launcherFile != nullptr) CloseHandle(g_launcher.launcherFile);
  g_launcher.launcherFile = nullptr;
}

// The hold makes the file at the launcher's path stay what it is from the first
// instruction after the narrowing on. It cannot tell which file the process was
// created from: between the creation and the hold, a file could have been renamed
// away from under the running image and another put at its path, and the hold then
// holds that one. The headers the loader mapped are the running image's own, so a
// file put there that is another program, or this one built or signed otherwise
// (whose checksum or security directory differs), is told apart. What it cannot
// tell from the running image is a copy of this same image whose signature was
// replaced by one of exactly the same length, its checksum field copied too: the
// signature is never mapped. Such a swap must be made in the moments before the
// hold, by someone who can already write in the launcher's folder.
uint32_t HeldImageCode(HANDLE file) {
  const unsigned char* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  unsigned char headers[HEADER_READ_BYTES];
  DWORD wanted = MappedHeaderBytes(image);
  if (wanted > HEADER_READ_BYTES) return static_cast<uint32_t>(TRUST_E_SUBJECT_NOT_TRUSTED);
  OVERLAPPED atStart = {};
  DWORD read = 0;
  if (!ReadFile(file, headers, wanted, &read, &atStart)) return ErrorCode(GetLastError());
  // The read moved the file's pointer; the verifier reads the same handle next.
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ErrorCode(GetLastError());
  bool same = FileHoldsMappedHeaders(image, reinterpret_cast<uintptr_t>(image), headers, read);
  return same ? 0 : static_cast<uint32_t>(TRUST_E_SUBJECT_NOT_TRUSTED);
}
