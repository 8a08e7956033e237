// Prints how fast each path of Fnv1a32 that this processor runs hashes, beside the
// plain byte loop, measured side by side in one run (every round runs each path
// once, in turn, and each keeps its fastest round): nanoseconds and time-stamp
// counter ticks per byte at 1 MiB and 256 MiB, and the plain loop's time over the
// path's. Then the time per call around the short-input bound, where Fnv1a32
// leaves short inputs to the plain loop.
#include <stdio.h>
#include <x86intrin.h>

#include <chrono>
#include <vector>

#include "package/fnv1a32.h"
#include "package/fnv1a32_paths.h"

namespace {

struct Timing {
  double seconds;
  double ticks;
};

volatile uint32_t g_sink;

Timing TimeOnce(Fnv1a32Continue run, const unsigned char* bytes, uint64_t count, int calls) {
  auto start = std::chrono::steady_clock::now();
  uint64_t startTicks = __rdtsc();
  for (int i = 0; i < calls; ++i) g_sink = run(FNV1A32_OFFSET_BASIS, bytes, count);
  uint64_t endTicks = __rdtsc();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count() / calls, static_cast<double>(endTicks - startTicks) / calls};
}

// The fastest of rounds for each usable path, the paths taking turns in each round.
std::vector<Timing> Fastest(const std::vector<int>& paths, const unsigned char* bytes, uint64_t count, int rounds,
                            int calls) {
  std::vector<Timing> best(paths.size(), Timing{1e30, 1e30});
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < paths.size(); ++i) {
      Timing t = TimeOnce(FNV1A32_PATHS[paths[i]].run, bytes, count, calls);
      if (t.seconds < best[i].seconds) best[i] = t;
    }
  }
  return best;
}

// The short-input bound's side: through Fnv1a32 itself, as callers use it.
uint32_t Public(uint32_t, const unsigned char* bytes, uint64_t count) { return Fnv1a32(bytes, count); }

}  // namespace

int main() {
  std::vector<int> paths;
  for (int i = 0; i < FNV1A32_PATH_COUNT; ++i) {
    if (FNV1A32_PATHS[i].usable()) {
      paths.push_back(i);
    } else {
      printf("%s: this processor or system cannot run it\n", FNV1A32_PATHS[i].name);
    }
  }
  const uint64_t largest = 256ull << 20;
  std::vector<unsigned char> bytes(largest);
  uint32_t state = 12345;
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 24);

  for (uint64_t count : {uint64_t{1} << 20, largest}) {
    const bool large = count == largest;
    std::vector<Timing> best = Fastest(paths, bytes.data(), count, large ? 5 : 21, large ? 1 : 20);
    printf("%s:\n", large ? "256 MiB" : "1 MiB");
    for (size_t i = 0; i < paths.size(); ++i) {
      printf("  %-8s %7.3f ns/byte  %6.3f ticks/byte  plain/path %5.2f\n", FNV1A32_PATHS[paths[i]].name,
             best[i].seconds * 1e9 / count, best[i].ticks / count, best[0].seconds / best[i].seconds);
    }
  }

  printf("Short inputs, ns per call (plain loop, then Fnv1a32):\n");
  for (uint64_t count : {128, 255, 256, 384, 511, 512, 768, 1024, 4096}) {
    std::vector<Timing> plain = Fastest({0}, bytes.data(), count, 21, 2000);
    auto run = [&](Fnv1a32Continue f) {
      Timing best{1e30, 1e30};
      for (int round = 0; round < 21; ++round) {
        Timing t = TimeOnce(f, bytes.data(), count, 2000);
        if (t.seconds < best.seconds) best = t;
      }
      return best;
    };
    Timing chosen = run(Public);
    printf("  %5llu bytes: %8.1f  %8.1f\n", static_cast<unsigned long long>(count), plain[0].seconds * 1e9,
           chosen.seconds * 1e9);
  }
  return 0;
}
