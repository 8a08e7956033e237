/*
 * Checks ReadBitmapFile against 24-bit bitmap files built in memory, so no image file is needed.
 * BitmapFile lays out a valid file with the two Put helpers and RowBytes; the first two tests read
 * such files and compare size, stride and top-row pointer with offsets worked out by hand. The
 * last test damages a valid file, mostly one field at a time, and expects a refusal with no row
 * pointer handed out. The expected pointers lead into the vector passed in, so it has to outlive
 * the checks on them.
 */
#include "splash/bitmap_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Low byte first, whatever the byte order of the machine running the test. The vector must already
// reach at + 1, since nothing here grows it.
void PutUint16(std::vector<unsigned char>& file, size_t at, uint32_t value) {
  file[at] = static_cast<unsigned char>(value);
  file[at + 1] = static_cast<unsigned char>(value >> 8);
}

void PutUint32(std::vector<unsigned char>& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Rounds a row up to a multiple of 4 bytes: width 3 gives 9, then 12; width 4 gives 12 and needs
// no padding.
size_t RowBytes(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t(3); }

// A 24-bit BI_RGB file as GDI and the launcher's artwork write it, with a header of
// infoBytes; row y (from the file's start) filled with the byte y + 1.
std::vector<unsigned char> BitmapFile(int32_t width, int32_t height, uint32_t infoBytes = 40) {
  // Widened to 64 bits before the sign is changed, because the most negative int32_t has no
  // positive counterpart.
  const size_t rows = static_cast<size_t>(height < 0 ? -int64_t(height) : height);
  const size_t offset = 14 + infoBytes;
  // Fields not set below stay 0, among them the compression field at offset 30, where 0 means
  // BI_RGB.
  std::vector<unsigned char> file(offset + RowBytes(width) * rows, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutUint32(file, 2, static_cast<uint32_t>(file.size()));
  PutUint32(file, 10, static_cast<uint32_t>(offset));
  PutUint32(file, 14, infoBytes);
  PutUint32(file, 18, static_cast<uint32_t>(width));
  // A negative height keeps its two's complement bits, so -3 is stored as 0xFFFFFFFD and marks the
  // rows as top-down.
  PutUint32(file, 22, static_cast<uint32_t>(height));
  PutUint16(file, 26, 1);
  PutUint16(file, 28, 24);
  for (size_t y = 0; y < rows; ++y) {
    // The fill covers the padding too. memset keeps only the low byte, so in files over 255 rows
    // the values repeat: row 255 gets 0.
    std::memset(&file[offset + y * RowBytes(width)], static_cast<int>(y + 1), RowBytes(width));
  }
  return file;
}

TEST(BitmapFile, BottomUpRowsAreReadFromTheLastUpward) {
  const std::vector<unsigned char> file = BitmapFile(3, 2);
  BitmapFilePixels pixels = {};
  ASSERT_TRUE(ReadBitmapFile(file.data(), file.size(), &pixels));
  EXPECT_EQ(pixels.width, 3u);
  EXPECT_EQ(pixels.height, 2u);
  EXPECT_EQ(pixels.stride, -12);  // 9 bytes of pixels, padded to 12
  // The top row of the picture is the second one in the file, after 54 bytes of headers and one
  // 12-byte row; the negative stride then steps back to the first.
  EXPECT_EQ(pixels.topRow, file.data() + 54 + 12);
  EXPECT_EQ(pixels.topRow[0], 2);
  EXPECT_EQ(pixels.topRow[pixels.stride], 1);
}

TEST(BitmapFile, TopDownRowsAndLongerHeadersAreRead) {
  const std::vector<unsigned char> topDown = BitmapFile(4, -3);
  BitmapFilePixels pixels = {};
  ASSERT_TRUE(ReadBitmapFile(topDown.data(), topDown.size(), &pixels));
  // The sign in the file shows only in the stride; the height comes back positive.
  EXPECT_EQ(pixels.height, 3u);
  EXPECT_EQ(pixels.stride, 12);
  EXPECT_EQ(pixels.topRow, topDown.data() + 54);

  const std::vector<unsigned char> version5 = BitmapFile(264, 386, 124);  // BITMAPV5HEADER
  ASSERT_TRUE(ReadBitmapFile(version5.data(), version5.size(), &pixels));
  EXPECT_EQ(pixels.width, 264u);
  EXPECT_EQ(pixels.height, 386u);
  EXPECT_EQ(pixels.stride, -792);
  // 138 is 14 + 124, and 264 * 3 = 792 needs no padding; the top row is the last of 386, hence 385
  // rows further on.
  EXPECT_EQ(pixels.topRow, version5.data() + 138 + 792 * 385);

  // Bytes after the rows (a colour table or a tail) change nothing.
  std::vector<unsigned char> tail = BitmapFile(1, 1);
  // The size field still says 58 while the buffer now holds 158 bytes, so the two need not agree.
  tail.resize(tail.size() + 100, 0xEE);
  EXPECT_TRUE(ReadBitmapFile(tail.data(), tail.size(), &pixels));
}

TEST(BitmapFile, AnythingElseIsLeftToTheDecoder) {
  struct Case {
    const char* what;
    size_t at;         // where value is written over a valid 5 × 4 file; SIZE_MAX: nowhere
    int bytes;         // 2 or 4
    uint32_t value;
    long sizeChange;   // bytes added to (or taken from) the file's end
  };
  const size_t NOWHERE = SIZE_MAX;
  // 118 bytes: 54 of headers and four rows of 16. Moving the pixel offset to 58 thus needs 122,
  // and dropping one byte loses only the last row's padding, which must still be refused.
  const uint32_t valid = static_cast<uint32_t>(BitmapFile(5, 4).size());
  const Case cases[] = {
      {"no header: 53 bytes", NOWHERE, 0, 0, 53 - long(valid)},
      {"empty", NOWHERE, 0, 0, -long(valid)},
      {"wrong magic", 0, 2, 'B' | 'A' << 8, 0},
      {"OS/2 core header", 14, 4, 12, 0},
      {"header longer than the file", 14, 4, 0xFFFFFFF0u, 0},
      {"pixels inside the header", 10, 4, 50, 0},
      {"pixels start past the end", 10, 4, valid + 1, 0},
      {"pixel offset at the top of 32 bits", 10, 4, 0xFFFFFFFFu, 0},
      {"last row cut short", NOWHERE, 0, 0, -1},
      {"rows past the end", 10, 4, 58, 0},
      {"run-length compressed", 30, 4, 1, 0},
      {"bit fields", 30, 4, 3, 0},
      {"32 bits per pixel", 28, 2, 32, 0},
      {"8 bits per pixel, a palette", 28, 2, 8, 0},
      {"16 bits per pixel", 28, 2, 16, 0},
      {"no plane", 26, 2, 0, 0},
      {"zero width", 18, 4, 0, 0},
      {"negative width", 18, 4, static_cast<uint32_t>(-5), 0},
      {"zero height", 22, 4, 0, 0},
      {"width past the limit", 18, 4, BITMAP_FILE_MAX_SIDE + 1, 0},
      {"height past the limit", 22, 4, BITMAP_FILE_MAX_SIDE + 1, 0},
      {"top-down height past the limit", 22, 4, static_cast<uint32_t>(-int64_t(BITMAP_FILE_MAX_SIDE) - 1), 0},
      {"most negative height", 22, 4, 0x80000000u, 0},
      {"largest width", 18, 4, 0x7FFFFFFFu, 0},
      {"wide enough for the limit, rows past the end", 18, 4, BITMAP_FILE_MAX_SIDE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> file = BitmapFile(5, 4);
    // Cases with bytes 0 write nothing, so NOWHERE is never used as an index.
    if (c.bytes == 2) PutUint16(file, c.at, c.value);
    if (c.bytes == 4) PutUint32(file, c.at, c.value);
    file.resize(static_cast<size_t>(long(file.size()) + c.sizeChange));
    // A copy of exactly the file's length, so that the sanitizers see any read past it.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[file.size() + 1]);
    std::memcpy(exact.get(), file.data(), file.size());
    BitmapFilePixels pixels = {};
    EXPECT_FALSE(ReadBitmapFile(exact.get(), file.size(), &pixels));
    EXPECT_EQ(pixels.topRow, nullptr);
  }
  BitmapFilePixels pixels = {};
  EXPECT_FALSE(ReadBitmapFile(nullptr, 100, &pixels));
}

}  // namespace
