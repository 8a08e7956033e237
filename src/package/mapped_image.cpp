/*
 * Compares the headers of a loaded image with the start of a file, stepping over the one field the
 * loader may change. SizeOfHeaders bounds the comparison, and the optional header's magic decides
 * where that field lies and how wide it is.
 */
#include "package/mapped_image.h"

#include <string.h>

#include "package/little_endian.h"
#include "package/pe_layout.h"

namespace {

uint64_t OptionalHeaderAt(const unsigned char* image) {
  // The 4 is the "PE\0\0" signature: an e_lfanew of 0x80 gives 0x98.
  return uint64_t(ReadUint32(image + DOS_NEW_HEADER_FIELD)) + 4 + COFF_HEADER_BYTES;
}

uint64_t ReadImageBase(const unsigned char* bytes, uint64_t at, uint32_t width) {
  return width == 4 ? ReadUint32(bytes + at) : uint64_t(ReadUint32(bytes + at)) | uint64_t(ReadUint32(bytes + at + 4)) << 32;
}

}  // namespace

uint32_t MappedHeaderBytes(const unsigned char* image) {
  return ReadUint32(image + OptionalHeaderAt(image) + SIZE_OF_HEADERS_FIELD);
}

bool FileHoldsMappedHeaders(const unsigned char* image, uint64_t loadAddress, const unsigned char* file,
                            uint64_t fileLength) {
  uint64_t headers = MappedHeaderBytes(image);
  if (fileLength < headers) return false;
  uint64_t optional = OptionalHeaderAt(image);
  bool pe32 = ReadUint16(image + optional) == PE32_MAGIC;
  uint64_t base = optional + (pe32 ? PE32_IMAGE_BASE_FIELD : PE32_PLUS_IMAGE_BASE_FIELD);
  uint32_t width = pe32 ? 4 : 8;
  // Must come before the reads of ImageBase: it also keeps headers - base - width from wrapping
  // below zero.
  if (base + width > headers) return false;
  uint64_t mappedBase = ReadImageBase(image, base, width);
  bool baseAgrees = mappedBase == ReadImageBase(file, base, width) || mappedBase == loadAddress;
  return baseAgrees && memcmp(image, file, base) == 0 &&
         memcmp(image + base + width, file + base + width, headers - base - width) == 0;
}
