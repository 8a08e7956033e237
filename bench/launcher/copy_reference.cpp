// The yardstick for the launcher's way to the installer: read a package whole,
// hash its payload with FNV-1a once, byte by byte, and write the payload to a
// new file, in the plainest way Win32 allows; with --start, then start the
// written program too, as the launcher does, but with a bare CreateProcessW.
//   copy_reference PACKAGE OUTPUT [--start]
#include <windows.h>

#include <stdint.h>
#include <wchar.h>

namespace {

const uint32_t FNV_OFFSET_BASIS = 0x811C9DC5u;
const uint32_t FNV_PRIME = 0x01000193u;

uint32_t Fnv1a32(const unsigned char* bytes, uint64_t count) {
  uint32_t hash = FNV_OFFSET_BASIS;
  for (uint64_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
  return hash;
}

uint32_t ReadU32(const unsigned char* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | ((uint32_t)at[3] << 24);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && !(argc == 4 && wcscmp(argv[3], L"--start") == 0)) return 2;
  HANDLE input = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (input == INVALID_HANDLE_VALUE) return 1;
  LARGE_INTEGER size;
  GetFileSizeEx(input, &size);
  DWORD length = (DWORD)size.QuadPart;
  unsigned char* bytes = (unsigned char*)HeapAlloc(GetProcessHeap(), 0, length);
  DWORD read = 0;
  BOOL readOk = bytes && ReadFile(input, bytes, length, &read, nullptr) && read == length;
  CloseHandle(input);
  if (!readOk || length < 26) return 1;
  uint32_t nameLength = bytes[16] | (bytes[17] << 8);
  const unsigned char* fields = bytes + 18 + nameLength;
  uint32_t payloadLength = ReadU32(fields);
  const unsigned char* payload = fields + 8;
  if (Fnv1a32(payload, payloadLength) != ReadU32(fields + 4)) return 1;
  HANDLE output = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL writeOk = WriteFile(output, payload, payloadLength, &written, nullptr) && written == payloadLength;
  CloseHandle(output);
  HeapFree(GetProcessHeap(), 0, bytes);
  if (!writeOk) return 1;
  if (argc == 4) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    wchar_t commandLine[1100];
    wsprintfW(commandLine, L"\"%s\"", argv[2]);
    if (!CreateProcessW(argv[2], commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return 0;
}
