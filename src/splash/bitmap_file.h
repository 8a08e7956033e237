#pragma once
#include <stddef.h>
#include <stdint.h>

// Where the pixels of a BMP file lie among its bytes.
struct BitmapFilePixels {
  const unsigned char* topRow;  // first byte of the picture's top row, inside the file's bytes
  ptrdiff_t stride;             // bytes from a row to the one below it: negative for a
                                // file stored bottom-up, as most are
  uint32_t width;               // pixels, 1 to BITMAP_FILE_MAX_SIDE each
  uint32_t height;
};

// The largest width or height read: far beyond any splash picture, and small enough
// that every row's byte count and the picture's fit GDI+'s signed 32-bit strides.
const uint32_t BITMAP_FILE_MAX_SIDE = 32768;

// True when bytes[0, size) are a BMP file ("BM", a BITMAPINFOHEADER or a longer
// header) holding one plane of 24-bit pixels, uncompressed (BI_RGB), in rows padded
// to whole 4-byte words, each pixel blue, green, red, with every row inside the
// bytes; then *pixels tells where the rows are (a view into bytes). False for any
// other file, a palette, other depths, compression or bit fields included, for a
// header, offset or row that would end past size, and for a width or height of 0 or
// above BITMAP_FILE_MAX_SIDE; *pixels is then unchanged.
bool ReadBitmapFile(const unsigned char* bytes, size_t size, BitmapFilePixels* pixels);
