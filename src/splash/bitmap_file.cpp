/*
 * Turns a BMP held in memory into a view of its rows without copying a pixel. The length test
 * comes first because the reads at fixed offsets rely on 54 bytes being there. Sizes and offsets
 * are then worked out in 64 bits, and the output is filled only after the last test.
 */
#include "splash/bitmap_file.h"

#include "package/little_endian.h"

namespace {

// BITMAPFILEHEADER, then the start of BITMAPINFOHEADER, as stored.
const size_t FILE_HEADER_BYTES = 14;
const size_t INFO_HEADER_BYTES = 40;
const size_t OFFSET_OF_PIXELS = 10;   // bfOffBits
const size_t OFFSET_OF_INFO = 14;     // biSize
const size_t OFFSET_OF_WIDTH = 18;    // biWidth, signed
const size_t OFFSET_OF_HEIGHT = 22;   // biHeight, signed: negative for top-down rows
const size_t OFFSET_OF_PLANES = 26;
const size_t OFFSET_OF_DEPTH = 28;    // biBitCount
const size_t OFFSET_OF_COMPRESSION = 30;
const uint32_t UNCOMPRESSED = 0;      // BI_RGB
const uint32_t BYTES_PER_PIXEL = 3;

int32_t ReadInt32(const unsigned char* bytes) { return static_cast<int32_t>(ReadUint32(bytes)); }

}  // namespace

bool ReadBitmapFile(const unsigned char* bytes, size_t size, BitmapFilePixels* pixels) {
  if (bytes == nullptr || size < FILE_HEADER_BYTES + INFO_HEADER_BYTES) return false;
  if (bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint64_t infoBytes = ReadUint32(bytes + OFFSET_OF_INFO);
  const uint64_t pixelOffset = ReadUint32(bytes + OFFSET_OF_PIXELS);
  // A shorter header (OS/2's BITMAPCOREHEADER) has 16-bit sizes at other places.
  if (infoBytes < INFO_HEADER_BYTES || pixelOffset < FILE_HEADER_BYTES + infoBytes) return false;
  if (ReadUint16(bytes + OFFSET_OF_PLANES) != 1 || ReadUint16(bytes + OFFSET_OF_DEPTH) != 24 ||
      ReadUint32(bytes + OFFSET_OF_COMPRESSION) != UNCOMPRESSED) {
    return false;
  }
  const int64_t width = ReadInt32(bytes + OFFSET_OF_WIDTH);
  const int64_t storedHeight = ReadInt32(bytes + OFFSET_OF_HEIGHT);
  const bool bottomUp = storedHeight > 0;
  // Negated in 64 bits: a stored -2147483648 becomes 2147483648, which the side limit rejects,
  // where 32 bits would overflow.
  const int64_t height = bottomUp ? storedHeight : -storedHeight;
  if (width <= 0 || width > BITMAP_FILE_MAX_SIDE || height <= 0 || height > BITMAP_FILE_MAX_SIDE) {
    return false;
  }
  // Rounds up to whole words: 5 pixels take 15 bytes, stored as 16, while 4 pixels stay at 12.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * BYTES_PER_PIXEL + 3) & ~uint64_t(3);
  const uint64_t pictureBytes = rowBytes * static_cast<uint64_t>(height);
  // The order matters: size - pixelOffset would wrap if the offset were past the end.
  if (pixelOffset > size || pictureBytes > size - pixelOffset) return false;

  const unsigned char* first = bytes + pixelOffset;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(rowBytes);
  // Bottom-up, the last stored row is the top one: with 3 rows of 16 bytes, topRow is first + 32
  // and stride -16.
  pixels->topRow = bottomUp ? first + (height - 1) * stride : first;
  pixels->stride = bottomUp ? -stride : stride;
  pixels->width = static_cast<uint32_t>(width);
  pixels->height = static_cast<uint32_t>(height);
  return true;
}
