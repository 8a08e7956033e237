// Prints how the package code compares with the plainest way of doing its work,
// measured side by side in one run:
//   - ValidatePackage on a 256 MiB payload against a bare FNV-1a loop;
//   - ReadWholeFile of a 256 MiB file against one ReadFile into a ready block
//     and into a block fresh from the heap;
//   - FindPackageInZip on 60,000 entries, the package last;
//   - the end-record search when there is no record (every position examined).
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "package/whole_file.h"
#include "package/zip_reader.h"
#include "package_fixtures.h"

namespace {

const uint64_t PAYLOAD_BYTES = 256ull << 20;
const int ROUNDS = 7;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The hash as anyone would write it, kept out of line like the library's.
__attribute__((noinline)) uint32_t BareFnv(const unsigned char* bytes, uint64_t count) {
  uint32_t hash = 0x811C9DC5;
  for (uint64_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x01000193;
  return hash;
}

// The fastest of ROUNDS runs of body, in seconds.
template <typename Body>
double Fastest(Body body, int rounds = ROUNDS) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    double start = Now();
    body();
    double elapsed = Now() - start;
    if (elapsed < best) best = elapsed;
  }
  return best;
}

volatile uint32_t g_sink;

void BenchValidate() {
  Bytes payload(PAYLOAD_BYTES);
  uint32_t state = 12345;
  for (unsigned char& byte : payload) byte = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 24);
  payload[0] = 'M';
  payload[1] = 'Z';
  Bytes package = MakePackage(BytesOf("setup.exe"), payload);
  ByteBuffer view = ViewOf(package);
  const unsigned char* bytes = package.data() + 26 + 9;
  // Interleaved, so that a busy moment of the machine weighs on both alike.
  double bare = 1e30;
  double validate = 1e30;
  for (int round = 0; round < ROUNDS; ++round) {
    bare = std::min(bare, Fastest([&] { g_sink = BareFnv(bytes, PAYLOAD_BYTES); }, 1));
    validate = std::min(validate, Fastest([&] {
      InstallerImage image;
      g_sink = ValidatePackage(view, image);
    }, 1));
  }
  printf("ValidatePackage, 256 MiB payload: %.1f ms; bare FNV-1a loop: %.1f ms; ratio bare/validate %.3f (target >= 0.95)\n",
         validate * 1e3, bare * 1e3, bare / validate);
}

void BenchReadWholeFile() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = std::wstring(temp) + L"tirvo-bench-256MiB";
  Bytes content(PAYLOAD_BYTES, 0x5A);
  if (!WriteWholeFile(path.c_str(), content.data(), content.size())) {
    printf("ReadWholeFile: could not write the 256 MiB file\n");
    return;
  }
  double whole = Fastest([&] {
    ByteBuffer buffer = {nullptr, 0};
    g_sink = ReadWholeFile(path.c_str(), buffer);
    ReleaseBuffer(buffer);
  });
  double plain = Fastest([&] {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD read = 0;
    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(file);
    g_sink = read;
  });
  // Most of the difference is the fresh block's first touch, which the launcher
  // pays too: this is the same read into a block just taken from the heap.
  double fresh = Fastest([&] {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    void* block = HeapAlloc(GetProcessHeap(), 0, PAYLOAD_BYTES);
    DWORD read = 0;
    ReadFile(file, block, static_cast<DWORD>(PAYLOAD_BYTES), &read, nullptr);
    CloseHandle(file);
    HeapFree(GetProcessHeap(), 0, block);
    g_sink = read;
  });
  DeleteFileW(path.c_str());
  printf("ReadWholeFile, 256 MiB: %.1f ms; one ReadFile into a ready block: %.1f ms (ratio plain/whole %.3f); "
         "the same into a fresh heap block: %.1f ms (ratio %.3f)\n",
         whole * 1e3, plain * 1e3, plain / whole, fresh * 1e3, fresh / whole);
}

void BenchZip() {
  std::vector<ZipEntrySpec> entries;
  for (int i = 0; i < 59999; ++i) entries.push_back({"folder/file" + std::to_string(i) + ".txt", BytesOf("data"), 0});
  Bytes package = MakePackage(BytesOf("setup.exe"), BytesOf("MZ installer"));
  entries.push_back({"Tirvo.pak", package, 0});
  Bytes zip = MakeZip(entries);
  ByteBuffer archive = ViewOf(zip);
  double find = Fastest([&] {
    ByteBuffer found = {nullptr, 0};
    g_sink = FindPackageInZip(archive, found);
    ReleaseBuffer(found);
  });
  printf("FindPackageInZip, 60,000 entries (%.1f MiB), package last: %.3f ms (%.1f ns per entry)\n",
         zip.size() / 1048576.0, find * 1e3, find * 1e9 / 60000);

  // No end record: all 65,979 positions are examined.
  Bytes noRecord(1 << 20, 0);
  ByteBuffer junk = ViewOf(noRecord);
  double scan = Fastest([&] {
    ByteBuffer found = {nullptr, 0};
    g_sink = FindPackageInZip(junk, found);
  });
  printf("End-record search, worst case (65,979 positions): %.1f us\n", scan * 1e6);
}

}  // namespace

int main() {
  BenchValidate();
  BenchReadWholeFile();
  BenchZip();
  return 0;
}
