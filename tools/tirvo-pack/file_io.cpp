#include "file_io.h"

#ifdef _WIN32
#include <windows.h>
#include <string>
#endif

FILE* OpenFileUtf8(const char* path, const char* mode) {
#ifdef _WIN32
  wchar_t widePath[4096];
  wchar_t wideMode[16];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, 4096) == 0) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, mode, -1, wideMode, 16) == 0) return nullptr;
  return _wfopen(widePath, wideMode);
#else
  return fopen(path, mode);
#endif
}

InputRead ReadInputFile(const char* path, uint64_t maxBytes, std::vector<unsigned char>& bytes) {
  bytes.clear();
  FILE* file = OpenFileUtf8(path, "rb");
  if (file == nullptr) return INPUT_CANNOT_OPEN;
  InputRead result = INPUT_OK;
  int64_t size = -1;
  if (fseeko64(file, 0, SEEK_END) == 0) size = ftello64(file);
  if (size < 0 || fseeko64(file, 0, SEEK_SET) != 0) {
    result = INPUT_READ_ERROR;
  } else if (size == 0) {
    result = INPUT_EMPTY;
  } else if (static_cast<uint64_t>(size) > maxBytes) {
    result = INPUT_TOO_LARGE;
  } else {
    bytes.resize(static_cast<size_t>(size));
    // One byte more than the size is asked for: a file that grew since its size
    // was taken is caught as well as one that shrank.
    unsigned char extra;
    if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size() || fread(&extra, 1, 1, file) != 0) {
      result = INPUT_READ_ERROR;
    }
  }
  fclose(file);
  if (result != INPUT_OK) bytes.clear();
  return result;
}

const char* DescribeInputRead(InputRead result) {
  switch (result) {
    case INPUT_OK: return "read";
    case INPUT_CANNOT_OPEN: return "cannot be opened (missing or not readable)";
    case INPUT_EMPTY: return "is empty";
    case INPUT_TOO_LARGE: return "is larger than 536,870,911 bytes, the most the launcher reads";
    case INPUT_READ_ERROR: return "could not be read whole";
  }
  return "could not be read";
}
