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

namespace {

// Opens the file at path and takes its size. INPUT_OK: the file is open at its
// start and size is between 1 and maxBytes; otherwise nothing is left open.
InputRead OpenWithinLimit(const char* path, uint64_t maxBytes, FILE*& file, uint64_t& size) {
  file = OpenFileUtf8(path, "rb");
  if (file == nullptr) return INPUT_CANNOT_OPEN;
  InputRead result = INPUT_OK;
  int64_t end = -1;
  if (fseeko64(file, 0, SEEK_END) == 0) end = ftello64(file);
  if (end < 0 || fseeko64(file, 0, SEEK_SET) != 0) {
    result = INPUT_READ_ERROR;
  } else if (end == 0) {
    result = INPUT_EMPTY;
  } else if (static_cast<uint64_t>(end) > maxBytes) {
    result = INPUT_TOO_LARGE;
  }
  if (result != INPUT_OK) fclose(file);
  size = static_cast<uint64_t>(end);
  return result;
}

// Reads exactly size bytes into bytes and closes the file.
InputRead ReadExactly(FILE* file, unsigned char* bytes, uint64_t size) {
  // One byte more than the size is asked for: a file that grew since its size
  // was taken is caught as well as one that shrank.
  unsigned char extra;
  bool exact = fread(bytes, 1, static_cast<size_t>(size), file) == size && fread(&extra, 1, 1, file) == 0;
  fclose(file);
  return exact ? INPUT_OK : INPUT_READ_ERROR;
}

}  // namespace

InputRead ReadInputFile(const char* path, uint64_t maxBytes, std::vector<unsigned char>& bytes) {
  bytes.clear();
  FILE* file;
  uint64_t size;
  InputRead result = OpenWithinLimit(path, maxBytes, file, size);
  if (result != INPUT_OK) return result;
  bytes.resize(static_cast<size_t>(size));
  result = ReadExactly(file, bytes.data(), size);
  if (result != INPUT_OK) bytes.clear();
  return result;
}

InputRead ReadInputBuffer(const char* path, uint64_t maxBytes, ByteBuffer& bytes) {
  ReleaseBuffer(bytes);
  FILE* file;
  uint64_t size;
  InputRead result = OpenWithinLimit(path, maxBytes, file, size);
  if (result != INPUT_OK) return result;
  if (!AllocateBuffer(bytes, size)) {
    fclose(file);
    return INPUT_NO_MEMORY;
  }
  result = ReadExactly(file, bytes.data, size);
  if (result != INPUT_OK) ReleaseBuffer(bytes);
  return result;
}

const char* DescribeInputRead(InputRead result) {
  switch (result) {
    case INPUT_OK: return "read";
    case INPUT_CANNOT_OPEN: return "cannot be opened (missing or not readable)";
    case INPUT_EMPTY: return "is empty";
    case INPUT_TOO_LARGE: return "is larger than 536,870,911 bytes, the most the launcher reads";
    case INPUT_READ_ERROR: return "could not be read whole";
    case INPUT_NO_MEMORY: return "does not fit in the memory available";
  }
  return "could not be read";
}
