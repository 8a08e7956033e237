// Why a read of a large package into a fresh block slows down while another thread
// of the same process works: the read alone, beside a thread that only computes,
// beside one that maps and unmaps memory as a DLL load does, and beside one that
// creates and destroys windows as the splash's start-up does. Medians of the read.
//   read_overlap_bench FILE [--runs=N]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop;

void Compute() {
  volatile unsigned value = 1;
  while (!g_stop) value = value * 1664525u + 1013904223u;
}

void MapAndUnmap() {
  while (!g_stop) {
    void* block = VirtualAlloc(nullptr, 1 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block) {
      static_cast<char*>(block)[0] = 1;
      VirtualFree(block, 0, MEM_RELEASE);
    }
  }
}

void MakeWindows() {
  while (!g_stop) {
    HWND window = CreateWindowExW(0, L"STATIC", L"x", WS_POPUP, 0, 0, 600, 250, nullptr, nullptr, nullptr, nullptr);
    if (window) DestroyWindow(window);
    HMODULE module = LoadLibraryExW(L"imm32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module) FreeLibrary(module);
  }
}

double NowMs() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return count.QuadPart * 1000.0 / frequency.QuadPart;
}

// One read of the whole file into a fresh block, as the launcher reads its package.
double TimeRead(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  void* block = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size.QuadPart);
  DWORD read = 0;
  double start = NowMs();
  BOOL ok = block && ReadFile(file, block, (DWORD)size.QuadPart, &read, nullptr);
  double elapsed = NowMs() - start;
  CloseHandle(file);
  if (block) HeapFree(GetProcessHeap(), 0, block);
  return ok ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [--runs=N]\n", argv[0]);
    return 2;
  }
  int runs = argc > 2 && strncmp(argv[2], "--runs=", 7) == 0 ? atoi(argv[2] + 7) : 7;
  struct Neighbour {
    const char* label;
    void (*work)();
  };
  const Neighbour neighbours[] = {{"alone", nullptr},
                                  {"beside a thread that computes", Compute},
                                  {"beside one that maps and unmaps 1 MiB blocks", MapAndUnmap},
                                  {"beside one that makes windows and loads a DLL", MakeWindows}};
  const int count = sizeof neighbours / sizeof neighbours[0];
  std::vector<double> times[count];
  TimeRead(argv[1]);  // the file into the page cache
  for (int i = 0; i < runs; ++i) {
    for (int kind = 0; kind < count; ++kind) {
      g_stop = false;
      std::thread neighbour;
      if (neighbours[kind].work) neighbour = std::thread(neighbours[kind].work);
      Sleep(20);
      double ms = TimeRead(argv[1]);
      g_stop = true;
      if (neighbour.joinable()) neighbour.join();
      if (ms >= 0) times[kind].push_back(ms);
    }
  }
  printf("Reading the package whole into a fresh block (medians of %d)\n", runs);
  for (int kind = 0; kind < count; ++kind) {
    std::sort(times[kind].begin(), times[kind].end());
    double median = times[kind].empty() ? -1 : times[kind][times[kind].size() / 2];
    printf("  %-48s %8.1f ms   x %.2f\n", neighbours[kind].label, median,
           median / (times[0].empty() ? 1 : times[0][times[0].size() / 2]));
  }
  return 0;
}
