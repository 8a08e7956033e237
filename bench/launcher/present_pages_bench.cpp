// What making a fresh block's pages present from several threads buys the read of
// a file into it, as AllocateBuffer and ReadWholeFile do it: for each size, the
// block taken, its pages made present by 1 (nothing done: the read takes the
// faults), 2, 3, ... threads, and the one read; every round in a new order. Medians
// and ranges, and each median's ratio to the plain read's.
//   present_pages_bench [--runs=N] [--sizes=MIB,...] [--threads=N,...]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "package/present_pages.h"

namespace {

// Milliseconds on the performance counter; only the difference of two calls means anything.
// Multiplying by 1000.0 first makes the sum floating point, so fractions survive: 25,000 counts at
// 10,000,000 a second give 2.5.
double NowMs() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return count.QuadPart * 1000.0 / frequency.QuadPart;
}

// atoi stops at the comma and strchr finds where the next number starts. "1,4," gives {1, 4},
// since the text ends right after the last comma; "1,,4" gives {1, 0, 4}, and an empty text an
// empty list.
std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  for (const char* at = text; *at;) {
    values.push_back(atoi(at));
    const char* comma = strchr(at, ',');
    if (!comma) break;
    at = comma + 1;
  }
  return values;
}

std::wstring MakeFile(int mib) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = std::wstring(temp) + L"present-pages-bench-" + std::to_wstring(mib) + L".bin";
  std::vector<unsigned char> bytes(size_t(mib) << 20);
  // The product is taken before the shift, so each byte holds bits 13 to 20 of it and the contents
  // vary along the file.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return path;
}

// Both stay -1 when the read failed. The first span lies within the second: the read alone is
// total - present.
struct Timed {
  double present;  // taking the block and making its pages present
  double total;    // that and the read
};

// The clock starts once the file is open and its size known, and stops before the handle and block
// are released, so none of that is counted.
Timed TimeRead(const std::wstring& path, uint32_t threads) {
  Timed timed = {-1, -1};
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return timed;
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  double start = NowMs();
  unsigned char* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, SIZE_T(size.QuadPart)));
  if (block) MakePagesPresent(block, uint64_t(size.QuadPart), threads);
  double present = NowMs();
  DWORD read = 0;
  // Without a block ReadFile is not called and ok is false. A read that comes back short is also
  // dropped, below, as it would look faster than a whole one.
  BOOL ok = block && ReadFile(file, block, DWORD(size.QuadPart), &read, nullptr);
  double end = NowMs();
  CloseHandle(file);
  if (block) HeapFree(GetProcessHeap(), 0, block);
  if (ok && read == size.QuadPart) timed = {present - start, end - start};
  return timed;
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper of the middle
// two: {1, 2, 3, 4} gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  std::vector<int> sizes = {1, 4, 16, 64, 256};
  std::vector<int> threadCounts = {1, 2, 3, 4, 8};
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--runs=", 7) == 0) runs = atoi(argv[i] + 7);
    else if (strncmp(argv[i], "--sizes=", 8) == 0) sizes = ParseList(argv[i] + 8);
    else if (strncmp(argv[i], "--threads=", 10) == 0) threadCounts = ParseList(argv[i] + 10);
    else {
      fprintf(stderr, "usage: %s [--runs=N] [--sizes=MIB,...] [--threads=N,...]\n", argv[0]);
      return 2;
    }
  }
  printf("Cores available: %u; the launcher would use %u threads at 256 MiB\n", AvailableCores(),
         PresentPagesThreads(256u << 20, AvailableCores()));
  // A fixed seed, so repeated runs of the bench go through the same orders.
  std::mt19937 random(12345);
  for (int mib : sizes) {
    std::wstring path = MakeFile(mib);
    TimeRead(path, 1);  // the file into the page cache
    // Indexed by place in threadCounts, not by number of threads: with the default list times[4]
    // holds the reads with 8 threads.
    std::vector<Timed> times[64];
    std::vector<size_t> order(threadCounts.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    for (int round = 0; round < runs; ++round) {
      // Shuffles the indices, not threadCounts itself, so results still land under their own entry
      // and print in the order given.
      std::shuffle(order.begin(), order.end(), random);
      for (size_t k : order) {
        Timed timed = TimeRead(path, uint32_t(threadCounts[k]));
        if (timed.total >= 0) times[k].push_back(timed);
      }
    }
    DeleteFileW(path.c_str());
    printf("%d MiB, %d rounds: block, pages made present, read (ms)\n", mib, runs);
    double plain = -1;
    for (size_t k = 0; k < threadCounts.size(); ++k) {
      std::vector<double> totals, presents;
      for (const Timed& timed : times[k]) {
        totals.push_back(timed.total);
        presents.push_back(timed.present);
      }
      if (totals.empty()) continue;
      double median = Median(totals);
      // The first entry of the list is what the ratios are taken against, so --threads should
      // start with 1. If it had no good read, plain stays -1 and the ratios print as 1.00.
      if (k == 0) plain = median;
      printf("  %2d thread%s  %8.2f (%.2f-%.2f)  of which present %7.2f   x %.2f\n", threadCounts[k],
             threadCounts[k] == 1 ? " " : "s", median, *std::min_element(totals.begin(), totals.end()),
             *std::max_element(totals.begin(), totals.end()), Median(presents), plain > 0 ? median / plain : 1.0);
    }
  }
  return 0;
}
