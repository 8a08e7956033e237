#include "package/whole_file.h"

#include <windows.h>

bool ReadWholeFile(const wchar_t* path, ByteBuffer& buffer) {
  // Others may read alongside; a writer, or one about to delete it, keeps us out.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 1 ||
      static_cast<uint64_t>(size.QuadPart) > WHOLE_FILE_MAX_BYTES) {
    CloseHandle(file);
    ReleaseBuffer(buffer);
    return false;
  }
  if (!AllocateBuffer(buffer, static_cast<uint64_t>(size.QuadPart))) {
    CloseHandle(file);
    return false;
  }
  // The size limit keeps the count within 32 bits: one read, no loop.
  DWORD read = 0;
  BOOL succeeded = ReadFile(file, buffer.data, static_cast<DWORD>(buffer.length), &read, nullptr);
  CloseHandle(file);
  if (!succeeded || read != buffer.length) {
    ReleaseBuffer(buffer);
    return false;
  }
  return true;
}

namespace {

// The callers write at most WHOLE_FILE_MAX_BYTES, so the count fits 32 bits.
bool WriteOnce(HANDLE file, const unsigned char* bytes, uint64_t count) {
  DWORD written = 0;
  return WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

}  // namespace

bool WriteWholeFile(const wchar_t* path, const unsigned char* bytes, uint64_t count) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = WriteOnce(file, bytes, count);
  CloseHandle(file);
  return written;
}

bool WriteNewWholeFile(const wchar_t* path, const unsigned char* bytes, uint64_t count) {
  // Not truncating also spares the close the flush that some file systems (ext4,
  // under Wine) start for a file emptied and written again.
  HANDLE file = CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = WriteOnce(file, bytes, count);
  // Through the handle, so that only the file made here can go.
  FILE_DISPOSITION_INFO remove = {TRUE};
  if (!written) SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof(remove));
  CloseHandle(file);
  return written;
}
