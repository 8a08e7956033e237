// Every vector path of Fnv1a32 that this processor runs, against the plain byte
// loop. A path the processor lacks is skipped, with its name, not passed.
#include <ctype.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/fnv1a32.h"
#include "package/fnv1a32_paths.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(size_t count, uint32_t seed) {
  Bytes bytes(count);
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (unsigned char& byte : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<unsigned char>(state >> 56);
  }
  return bytes;
}

// Lengths past two spans of the weights and their groups, so that every path
// meets a short tail, a group, a partial span and a whole span.
const size_t LONGEST_CHECKED = 1300;

class Fnv1a32PathTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!Path().usable()) GTEST_SKIP() << "this processor or system cannot run the " << Path().name << " path";
  }
  const Fnv1a32Path& Path() const { return FNV1A32_PATHS[GetParam()]; }
  uint32_t Run(uint32_t hash, const unsigned char* bytes, size_t count) const { return Path().run(hash, bytes, count); }
};

TEST_P(Fnv1a32PathTest, KnownValues) {
  const unsigned char* abc = reinterpret_cast<const unsigned char*>("abc");
  EXPECT_EQ(Run(FNV1A32_OFFSET_BASIS, abc, 3), 0x1A47E90Bu);
  EXPECT_EQ(Run(FNV1A32_OFFSET_BASIS, nullptr, 0), 0x811C9DC5u);
}

TEST_P(Fnv1a32PathTest, EveryLengthAtSeveralAlignments) {
  Bytes bytes = RandomBytes(LONGEST_CHECKED + 64, 1);
  for (size_t alignment : {0, 1, 3, 17, 63}) {
    // The low byte of the starting hash is the bit planes' first carry: take others
    // than the offset basis's too.
    for (uint32_t start : {FNV1A32_OFFSET_BASIS, 0u, 0xFFFFFFFFu, 0x12345678u}) {
      for (size_t count = 0; count <= LONGEST_CHECKED; ++count) {
        const unsigned char* at = bytes.data() + alignment;
        ASSERT_EQ(Run(start, at, count), Fnv1a32Bytes(start, at, count))
            << "count " << count << ", alignment " << alignment << ", hash 0x" << std::hex << start;
      }
    }
  }
}

TEST_P(Fnv1a32PathTest, RandomMebibytes) {
  for (uint32_t seed = 2; seed < 5; ++seed) {
    Bytes bytes = RandomBytes((3u << 20) + seed * 77, seed);
    ASSERT_EQ(Run(FNV1A32_OFFSET_BASIS, bytes.data(), bytes.size()),
              Fnv1a32Bytes(FNV1A32_OFFSET_BASIS, bytes.data(), bytes.size()))
        << "seed " << seed;
  }
}

// Runs of one value keep every plane's running XOR at its extreme: all zeros
// never flips a data bit, all ones flips every one.
TEST_P(Fnv1a32PathTest, AllZerosAndAllOnes) {
  for (unsigned char value : {0x00, 0xFF, 0x80, 0x01}) {
    Bytes bytes((1u << 16) + 5, value);
    for (size_t count : {bytes.size(), size_t{4096}, size_t{512}, size_t{1000}}) {
      EXPECT_EQ(Run(FNV1A32_OFFSET_BASIS, bytes.data(), count), Fnv1a32Bytes(FNV1A32_OFFSET_BASIS, bytes.data(), count))
          << "byte 0x" << std::hex << int{value} << ", count " << std::dec << count;
    }
  }
}

// A hash carried from one call into the next, cut anywhere (inside a group, on
// its edge, inside a span), is the hash of the whole.
TEST_P(Fnv1a32PathTest, ChainedAcrossCuts) {
  Bytes bytes = RandomBytes(20000, 5);
  const uint32_t whole = Fnv1a32Bytes(FNV1A32_OFFSET_BASIS, bytes.data(), bytes.size());
  for (size_t piece : {1, 31, 32, 63, 64, 65, 511, 512, 513, 1000, 4096}) {
    uint32_t hash = FNV1A32_OFFSET_BASIS;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      hash = Run(hash, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(hash, whole) << "pieces of " << piece;
  }
}

std::string PathName(const testing::TestParamInfo<int>& info) {
  std::string name;
  for (const char* c = FNV1A32_PATHS[info.param].name; *c != '\0'; ++c) {
    if (isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

// Path 0 is the plain loop itself.
INSTANTIATE_TEST_SUITE_P(VectorPaths, Fnv1a32PathTest, testing::Range(1, FNV1A32_PATH_COUNT), PathName);

// The public function, whichever path it chose, on both sides of its short-input
// bound.
TEST(Fnv1a32, AgreesWithThePlainLoop) {
  Bytes bytes = RandomBytes((1u << 20) + 3, 6);
  for (size_t count : {size_t{0}, size_t{3}, size_t{511}, size_t{512}, size_t{513}, size_t{4099}, bytes.size()}) {
    EXPECT_EQ(Fnv1a32(bytes.data(), count), Fnv1a32Bytes(FNV1A32_OFFSET_BASIS, bytes.data(), count)) << "count " << count;
  }
}

}  // namespace
