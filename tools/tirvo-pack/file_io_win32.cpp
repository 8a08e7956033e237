// Files on Windows: wide paths, handles opened with backup semantics.
#include "file_io.h"

#include <windows.h>
#include <algorithm>

#include "allocation.h"

namespace {

// Windows counts file times in 100 ns steps from 1601; time_t in seconds from 1970.
time_t UnixTime(const FILETIME& time) {
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  const uint64_t UNIX_EPOCH_TICKS = 116444736000000000ull;
  return ticks < UNIX_EPOCH_TICKS ? 0 : static_cast<time_t>((ticks - UNIX_EPOCH_TICKS) / 10000000u);
}

// What an open handle is; identity is set from it.
FileKind KindOfHandle(HANDLE file, FileIdentity& identity, BY_HANDLE_FILE_INFORMATION& information) {
  DWORD type = GetFileType(file);
  if (type == FILE_TYPE_CHAR) return KIND_DEVICE;
  if (type == FILE_TYPE_PIPE) return KIND_FIFO;
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) return KIND_OTHER;
  identity.volume = information.dwVolumeSerialNumber;
  identity.file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return KIND_SYMLINK;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return KIND_FOLDER;
  return KIND_REGULAR;
}

// Opens path for looking at only (or, with access, for reading too), folders and
// reparse points included, without following a link at the end when asked not to.
HANDLE OpenForInspection(const std::string& path, DWORD access, bool followLink) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(WidePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}
}  // namespace

std::wstring WidePath(const std::string& path) {
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(units, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], units);
  wide.resize(units - 1);
  return wide;
}

FileKind InspectPath(const std::string& path, FileIdentity& identity) {
  HANDLE file = OpenForInspection(path, 0, false);
  if (file == INVALID_HANDLE_VALUE) return KIND_MISSING;
  BY_HANDLE_FILE_INFORMATION information;
  FileKind kind = KindOfHandle(file, identity, information);
  CloseHandle(file);
  return kind;
}

InputRead ReadInputFile(uint64_t maxBytes, InputFile& input) {
  input.bytes.clear();
  HANDLE file = OpenForInspection(input.path, GENERIC_READ, true);
  if (file == INVALID_HANDLE_VALUE) return INPUT_CANNOT_OPEN;
  BY_HANDLE_FILE_INFORMATION information;
  input.kind = KindOfHandle(file, input.identity, information);
  InputRead result = INPUT_OK;
  uint64_t size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  input.size = size;
  if (input.kind != KIND_REGULAR) {
    result = INPUT_NOT_REGULAR;
  } else if (size == 0) {
    result = INPUT_EMPTY;
  } else if (size > maxBytes) {
    result = INPUT_TOO_LARGE;
  } else if (!TryResize(input.bytes, static_cast<size_t>(size))) {
    result = INPUT_NO_MEMORY;
  } else {
    input.modified = UnixTime(information.ftLastWriteTime);
    // One byte more than the size is asked for: a file that grew since its size
    // was taken is caught as well as one that shrank.
    size_t done = 0;
    DWORD got = 1;
    unsigned char extra;
    while (done < input.bytes.size() && got > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.bytes.size() - done, 1u << 30));
      if (!ReadFile(file, input.bytes.data() + done, chunk, &got, nullptr)) got = 0;
      done += got;
    }
    if (done != input.bytes.size() || !ReadFile(file, &extra, 1, &got, nullptr) || got != 0) {
      result = INPUT_READ_ERROR;
    }
  }
  CloseHandle(file);
  if (result != INPUT_OK) input.bytes.clear();
  return result;
}
