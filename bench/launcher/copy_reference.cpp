// The yardstick for the launcher's way to the installer: read a package whole,
// hash its payload with FNV-1a once, byte by byte, and write the payload to a
// new file, in the plainest way Win32 allows; then, when asked, start the written
// program too, as the launcher does, and wait for it:
//   copy_reference PACKAGE OUTPUT [--start | --shell [--com] [--owner | --window] [--mask=HEX] [--exefile]]
//                  [--sequential] [--new-folder] [--virtual-alloc]
// --start starts it with a bare CreateProcessW, --shell with ShellExecuteExW
// (SEE_MASK_NOCLOSEPROCESS, no owner window, no COM), the minimal program the
// launcher is measured against. The other options add one thing the launcher does
// each, to see what it costs: COM in an apartment of this thread, a hidden window
// of this thread as the owner window, other SEE_MASK_* flags, the "exefile" class
// the launcher names (SEE_MASK_CLASSNAME); --window shows a
// plain window of the splash's size first, painted once and in the foreground,
// and makes it the owner: the least any program that owns the installer's start
// with a window can do. --sequential reads with FILE_FLAG_SEQUENTIAL_SCAN, and
// --new-folder creates OUTPUT's folder first, as the launcher makes its own;
// --virtual-alloc takes the block from VirtualAlloc instead of the heap.
// Its moments go to TIRVO_TIMELINE (timeline.h).
#include <windows.h>
#include <shellapi.h>

#include <stdint.h>
#include <wchar.h>
#include <wctype.h>

#include "plain_window.h"
#include "timeline.h"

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

struct StartOptions {
  bool create = false;  // --start
  bool shell = false;   // --shell
  bool com = false;     // --com
  bool owner = false;   // --owner
  bool window = false;  // --window
  bool sequential = false;  // --sequential
  bool newFolder = false;   // --new-folder
  bool virtualAlloc = false;  // --virtual-alloc
  bool exefile = false;       // --exefile
  ULONG extraMask = 0;  // --mask
};

bool ParseOptions(int argc, wchar_t** argv, StartOptions& options) {
  for (int i = 3; i < argc; ++i) {
    if (wcscmp(argv[i], L"--start") == 0) options.create = true;
    else if (wcscmp(argv[i], L"--shell") == 0) options.shell = true;
    else if (wcscmp(argv[i], L"--com") == 0) options.com = true;
    else if (wcscmp(argv[i], L"--owner") == 0) options.owner = true;
    else if (wcscmp(argv[i], L"--window") == 0) options.window = true;
    else if (wcscmp(argv[i], L"--sequential") == 0) options.sequential = true;
    else if (wcscmp(argv[i], L"--new-folder") == 0) options.newFolder = true;
    else if (wcscmp(argv[i], L"--virtual-alloc") == 0) options.virtualAlloc = true;
    else if (wcscmp(argv[i], L"--exefile") == 0) options.exefile = true;
    else if (wcsncmp(argv[i], L"--mask=", 7) == 0) options.extraMask = wcstoul(argv[i] + 7, nullptr, 16);
    else return false;
  }
  return !(options.create && options.shell) && !(options.owner && options.window);
}

// Creates the folder OUTPUT names; false if it exists already or cannot be made.
bool MakeOutputFolder(const wchar_t* output) {
  wchar_t folder[1100];
  lstrcpynW(folder, output, 1100);
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (!slash) return false;
  *slash = 0;
  return CreateDirectoryW(folder, nullptr) != FALSE;
}

bool StartCreateProcess(const wchar_t* program) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  wchar_t commandLine[1100];
  wsprintfW(commandLine, L"\"%s\"", program);
  if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  Mark(MOMENT_LAUNCHED);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool StartShell(const wchar_t* program, const StartOptions& options, HWND owner) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | options.extraMask;
  if (options.exefile) {
    info.fMask |= SEE_MASK_CLASSNAME;
    info.lpClass = L"exefile";
  }
  info.hwnd = owner;
  info.lpFile = program;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return false;
  Mark(MOMENT_LAUNCHED);
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Mark(MOMENT_ENTRY);
  StartOptions options;
  if (argc < 3 || !ParseOptions(argc, argv, options)) return 2;
  // Made before the job, as the launcher has them before its launch: what is timed
  // from the installer written on is the launch alone.
  if (options.com) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HWND owner = options.owner ? CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                               nullptr, nullptr, nullptr)
                             : nullptr;
  if (options.window) {
    // As the launcher's splash is before its launch: shown, painted, in front.
    owner = ShowPlainWindow(L"Tirvo.Bench.Plain", DefWindowProcW);
    if (!owner) return 1;
    SetForegroundWindow(owner);
    Mark(MOMENT_SHOWN);
  }
  HANDLE input = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             options.sequential ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (input == INVALID_HANDLE_VALUE) return 1;
  LARGE_INTEGER size;
  GetFileSizeEx(input, &size);
  DWORD length = (DWORD)size.QuadPart;
  unsigned char* bytes =
      (unsigned char*)(options.virtualAlloc ? VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                                            : HeapAlloc(GetProcessHeap(), 0, length));
  Mark(MOMENT_OPENED);
  DWORD read = 0;
  BOOL readOk = bytes && ReadFile(input, bytes, length, &read, nullptr) && read == length;
  CloseHandle(input);
  if (!readOk || length < 26) return 1;
  Mark(MOMENT_READ);
  uint32_t nameLength = bytes[16] | (bytes[17] << 8);
  const unsigned char* fields = bytes + 18 + nameLength;
  uint32_t payloadLength = ReadU32(fields);
  const unsigned char* payload = fields + 8;
  if (Fnv1a32(payload, payloadLength) != ReadU32(fields + 4)) return 1;
  Mark(MOMENT_VALIDATED);
  if (options.newFolder && !MakeOutputFolder(argv[2])) return 1;
  HANDLE output = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL writeOk = WriteFile(output, payload, payloadLength, &written, nullptr) && written == payloadLength;
  CloseHandle(output);
  if (options.virtualAlloc) VirtualFree(bytes, 0, MEM_RELEASE);
  else HeapFree(GetProcessHeap(), 0, bytes);
  if (!writeOk) return 1;
  Mark(MOMENT_WRITTEN);
  bool started = true;
  if (options.create) started = StartCreateProcess(argv[2]);
  if (options.shell) started = StartShell(argv[2], options, owner);
  WriteTimeline();
  return started ? 0 : 1;
}
