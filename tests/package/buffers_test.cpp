/*
 * Checks the limits of the package code's two buffers: a ByteBuffer holds a block that
 * AllocateBuffer replaces and ReleaseBuffer gives back, and a PathBuffer holds text that is cut,
 * not refused, when it grows past 1023 units. Each test works on its own buffer, so no state
 * passes between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "package/byte_buffer.h"
#include "package/path_buffer.h"

namespace {

TEST(ByteBuffer, ZeroBytesGiveABlock) {
  ByteBuffer buffer = {nullptr, 0};
  ASSERT_TRUE(AllocateBuffer(buffer, 0));
  EXPECT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 0u);
  buffer.data[0] = 1;  // the one byte is really there (AddressSanitizer would say)
  ReleaseBuffer(buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 0u);
}

TEST(ByteBuffer, AllocateGivesBackTheEarlierBlockAndReleaseIsRepeatable) {
  ByteBuffer buffer = {nullptr, 0};
  ReleaseBuffer(buffer);
  ASSERT_TRUE(AllocateBuffer(buffer, 100));
  buffer.data[99] = 7;
  ASSERT_TRUE(AllocateBuffer(buffer, 3));  // a leak here fails LeakSanitizer on the host
  EXPECT_EQ(buffer.length, 3u);
  ReleaseBuffer(buffer);
  ReleaseBuffer(buffer);
  EXPECT_EQ(buffer.data, nullptr);
}

TEST(ByteBuffer, ImpossibleRequestLeavesItEmpty) {
  ByteBuffer buffer = {nullptr, 0};
  ASSERT_TRUE(AllocateBuffer(buffer, 16));
  // The earlier 16 bytes are gone too: a failed request leaves null and zero, not the old block,
  // so a caller cannot go on using what it held.
  EXPECT_FALSE(AllocateBuffer(buffer, UINT64_MAX));
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 0u);
}

std::wstring Filled(size_t units) { return std::wstring(units, L'p'); }

// before and after count the path's units, text is what is appended: 1000 units plus 30 keep 23 of
// them and end at 1023.
struct AppendCase {
  size_t before;
  std::wstring text;
  size_t after;
};

TEST(PathBuffer, AppendIsBounded) {
  const AppendCase cases[] = {
      {0, L"abc", 3},
      {0, Filled(2000), 1023},
      {1000, Filled(30), 1023},
      {1022, L"xyz", 1023},  // exactly one unit more
      {1023, L"xyz", 1023},  // full: nothing
  };
  for (const AppendCase& c : cases) {
    PathBuffer path;
    CopyPath(path, Filled(c.before).c_str());
    AppendPath(path, c.text.c_str());
    std::wstring result(path.text);
    EXPECT_EQ(result.size(), c.after) << c.before;
    if (c.after > c.before) {
      EXPECT_EQ(result.substr(c.before), c.text.substr(0, c.after - c.before));
    }
  }
}

TEST(PathBuffer, CopyCutsAt1023Units) {
  PathBuffer path;
  // Puts a mark where the terminator belongs, so that the zero found there must come from
  // CopyPath.
  path.text[PATH_BUFFER_UNITS - 1] = L'#';
  CopyPath(path, Filled(5000).c_str());
  EXPECT_EQ(std::wstring(path.text).size(), 1023u);
  EXPECT_EQ(path.text[PATH_BUFFER_UNITS - 1], L'\0');
}

TEST(PathBuffer, CutAtLastBackslash) {
  PathBuffer path;
  CopyPath(path, L"C:\\a\\b\\setup.exe");
  CutAtLastBackslash(path);
  EXPECT_EQ(std::wstring(path.text), L"C:\\a\\b");
  CopyPath(path, L"setup.exe");
  CutAtLastBackslash(path);
  EXPECT_EQ(std::wstring(path.text), L"setup.exe");
}

}  // namespace
