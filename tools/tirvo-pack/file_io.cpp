#include "file_io.h"

#include <errno.h>
#include <algorithm>

#include "allocation.h"
#include "package/whole_file.h"
#include "sizes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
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
#else
FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return KIND_REGULAR;
  if (S_ISDIR(mode)) return KIND_FOLDER;
  if (S_ISLNK(mode)) return KIND_SYMLINK;
  if (S_ISFIFO(mode)) return KIND_FIFO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return KIND_DEVICE;
  if (S_ISSOCK(mode)) return KIND_SOCKET;
  return KIND_OTHER;
}

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// Reads count bytes at the file's current position; false on an error or when the
// file ends first.
bool ReadFully(int file, unsigned char* into, size_t count) {
  while (count > 0) {
    ssize_t got = read(file, into, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}
#endif

}  // namespace

const char* DescribeFileKind(FileKind kind) {
  switch (kind) {
    case KIND_MISSING: return "missing";
    case KIND_REGULAR: return "a regular file";
    case KIND_FOLDER: return "a folder";
    case KIND_SYMLINK: return "a symbolic link";
    case KIND_FIFO: return "a FIFO (named pipe)";
    case KIND_DEVICE: return "a device";
    case KIND_SOCKET: return "a socket";
    case KIND_OTHER: return "of another kind";
  }
  return "not a regular file";
}

#ifdef _WIN32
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
#else
FileKind InspectPath(const std::string& path, FileIdentity& identity) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return KIND_MISSING;
  identity = IdentityOf(status);
  return KindOfMode(status.st_mode);
}

InputRead ReadInputFile(uint64_t maxBytes, InputFile& input) {
  input.bytes.clear();
  // Refused before it is opened: opening some devices already does something.
  // The descriptor is judged again, since the name may have changed meanwhile,
  // and O_NONBLOCK keeps a FIFO swapped in from blocking the open.
  struct stat status;
  if (stat(input.path.c_str(), &status) != 0) return INPUT_CANNOT_OPEN;
  input.kind = KindOfMode(status.st_mode);
  if (input.kind != KIND_REGULAR) return INPUT_NOT_REGULAR;
  int file = open(input.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return INPUT_CANNOT_OPEN;
  InputRead result = INPUT_OK;
  if (fstat(file, &status) != 0) {
    result = INPUT_READ_ERROR;
  } else if ((input.kind = KindOfMode(status.st_mode)) != KIND_REGULAR) {
    result = INPUT_NOT_REGULAR;
  } else if ((input.size = static_cast<uint64_t>(status.st_size)) == 0) {
    result = INPUT_EMPTY;
  } else if (input.size > maxBytes) {
    result = INPUT_TOO_LARGE;
  } else if (!TryResize(input.bytes, static_cast<size_t>(input.size))) {
    result = INPUT_NO_MEMORY;
  } else {
    input.identity = IdentityOf(status);
    input.modified = status.st_mtime;
    // One byte more than the size is asked for: a file that grew since its size
    // was taken is caught as well as one that shrank.
    unsigned char extra;
    if (!ReadFully(file, input.bytes.data(), input.bytes.size()) || read(file, &extra, 1) != 0) {
      result = INPUT_READ_ERROR;
    }
  }
  close(file);
  if (result != INPUT_OK) input.bytes.clear();
  return result;
}
#endif

std::string DescribeInputRead(InputRead result, const InputFile& input) {
  switch (result) {
    case INPUT_OK: return "read";
    case INPUT_CANNOT_OPEN: return "cannot be opened (missing or not readable)";
    case INPUT_NOT_REGULAR: return std::string("is ") + DescribeFileKind(input.kind) + ", not a regular file";
    case INPUT_EMPTY: return "is empty";
    case INPUT_TOO_LARGE:
      return "is " + DescribeSize(input.size) + ", larger than the " + DescribeSize(WHOLE_FILE_MAX_BYTES) +
             " the launcher reads";
    case INPUT_READ_ERROR: return "could not be read whole";
    case INPUT_NO_MEMORY: return "could not be read: " + OutOfMemory("for its bytes", input.size);
  }
  return "could not be read";
}
