/*
 * Compares the headers of an image as they lie in memory with the start of a file that should hold
 * the same ones. Each case builds the two from the same bytes, may change one side and asks
 * FileHoldsMappedHeaders for the verdict. Only the header bytes count, and among them the image
 * base may differ, provided the mapped copy names the address it was loaded at.
 */
#include <stdint.h>

#include <gtest/gtest.h>

#include "package/mapped_image.h"
#include "package_fixtures.h"

namespace {

const uint32_t PE_AT = 0x80;
// Past the 4 signature bytes and the 20 of the file header: 0x98.
const uint32_t OPTIONAL_AT = PE_AT + 24;
const uint32_t HEADERS = 0x400;
const uint64_t PREFERRED = 0x140000000ull;

// The first page of a PE32+ (or PE32) image: headers of HEADERS bytes, then the
// start of its first section.
Bytes Headers(bool pe32 = false) {
  Bytes bytes(0x600, 0xCC);
  // Neighbouring bytes differ, so a comparison that is off by one byte finds a mismatch.
  for (uint32_t i = 0; i < HEADERS; ++i) bytes[i] = uint8_t(i * 7);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  PutUint32(bytes, 0x3C, PE_AT);
  PutUint32(bytes, PE_AT, 0x00004550);
  PutUint16(bytes, OPTIONAL_AT, pe32 ? 0x10B : 0x20B);
  if (pe32) {
    // PE32 keeps a 4-byte base at 28, where PE32+ has the upper half of the 8-byte one that starts
    // at 24.
    PutUint32(bytes, OPTIONAL_AT + 28, 0x400000);
  } else {
    PutUint32(bytes, OPTIONAL_AT + 24, uint32_t(PREFERRED));
    PutUint32(bytes, OPTIONAL_AT + 28, uint32_t(PREFERRED >> 32));
  }
  PutUint32(bytes, OPTIONAL_AT + 60, HEADERS);
  return bytes;
}

void PutImageBase(Bytes& bytes, uint64_t base) {
  PutUint32(bytes, OPTIONAL_AT + 24, uint32_t(base));
  PutUint32(bytes, OPTIONAL_AT + 28, uint32_t(base >> 32));
}

TEST(MappedImage, TheFileMustBeginWithTheMappedHeadersButForTheBaseTheLoaderChose) {
  struct Case {
    const char* name;
    uint64_t loadAddress;
    void (*change)(Bytes& mapped, Bytes& file);
    bool same;
  };
  // A constant with a constant initialiser, which a lambda can use without a capture; with a
  // capture it would not convert to Case's function pointer.
  const uint64_t MOVED = 0x7FF612340000ull;
  const Case cases[] = {
      {"the same file", PREFERRED, [](Bytes&, Bytes&) {}, true},
      {"moved by the loader", MOVED, [](Bytes& mapped, Bytes&) { PutImageBase(mapped, MOVED); }, true},
      {"another base, not where it was loaded", MOVED,
       [](Bytes& mapped, Bytes&) { PutImageBase(mapped, MOVED + 0x10000); }, false},
      // Where the image lies is its load address: the loader may have moved it there
      // from any base the file names.
      {"another base in the file", PREFERRED, [](Bytes&, Bytes& file) { PutImageBase(file, 0x10000); }, true},
      {"another checksum", PREFERRED, [](Bytes&, Bytes& file) { file[OPTIONAL_AT + 64] ^= 1; }, false},
      {"another signature size", PREFERRED, [](Bytes&, Bytes& file) { file[OPTIONAL_AT + 148] ^= 8; }, false},
      {"the last header byte", PREFERRED, [](Bytes&, Bytes& file) { file[HEADERS - 1] ^= 1; }, false},
      {"the first byte", PREFERRED, [](Bytes&, Bytes& file) { file[0] = 'Z'; }, false},
      {"past the headers", PREFERRED, [](Bytes&, Bytes& file) { file[HEADERS] ^= 1; }, true},
      {"a file shorter than the headers", PREFERRED, [](Bytes&, Bytes& file) { file.resize(HEADERS - 1); },
       false},
  };
  for (const Case& c : cases) {
    Bytes mapped = Headers();
    Bytes file = Headers();
    c.change(mapped, file);
    EXPECT_EQ(FileHoldsMappedHeaders(mapped.data(), c.loadAddress, file.data(), file.size()), c.same) << c.name;
  }
  EXPECT_EQ(MappedHeaderBytes(Headers().data()), HEADERS);
}

TEST(MappedImage, APe32ImagesBaseIsFourBytes) {
  Bytes mapped = Headers(true);
  Bytes file = Headers(true);
  // The file keeps 0x400000 while the mapped copy names the load address, so the moved base is
  // accepted.
  PutUint32(mapped, OPTIONAL_AT + 28, 0x10000000);
  EXPECT_TRUE(FileHoldsMappedHeaders(mapped.data(), 0x10000000, file.data(), file.size()));
  // The four bytes after it are the alignments, and are compared.
  mapped[OPTIONAL_AT + 32] ^= 1;
  EXPECT_FALSE(FileHoldsMappedHeaders(mapped.data(), 0x10000000, file.data(), file.size()));
}

}  // namespace
