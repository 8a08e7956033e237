#include <stdint.h>

#include <gtest/gtest.h>

#include "package/pe_signature.h"
#include "package_fixtures.h"

namespace {

const uint32_t PE_AT = 0x40;
const uint32_t OPTIONAL_AT = PE_AT + 24;

struct Image {
  uint32_t magic = 0x20B;
  uint32_t optionalBytes = 240;
  uint32_t directories = 16;
  uint32_t length = 0x400;
  uint32_t securityOffset = 0x200;
  uint32_t securitySize = 0x100;
  uint32_t entryLength = 0x100;
  uint32_t entryType = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
};

// Headers of a 64-bit (or 32-bit) image and, where its security directory points,
// one WIN_CERTIFICATE entry.
Bytes Make(const Image& image) {
  Bytes bytes(image.length, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  PutUint32(bytes, 0x3C, PE_AT);
  PutUint32(bytes, PE_AT, 0x00004550);
  PutUint16(bytes, PE_AT + 4 + 16, image.optionalBytes);
  PutUint16(bytes, OPTIONAL_AT, image.magic);
  uint32_t count = image.magic == 0x20B ? 108 : 92;
  PutUint32(bytes, OPTIONAL_AT + count, image.directories);
  PutUint32(bytes, OPTIONAL_AT + count + 4 + 4 * 8, image.securityOffset);
  PutUint32(bytes, OPTIONAL_AT + count + 4 + 4 * 8 + 4, image.securitySize);
  if (uint64_t(image.securityOffset) + 8 <= image.length) {
    PutUint32(bytes, image.securityOffset, image.entryLength);
    PutUint16(bytes, image.securityOffset + 4, 0x200);
    PutUint16(bytes, image.securityOffset + 6, image.entryType);
  }
  return bytes;
}

TEST(PeSignature, FindsTheFirstEntrysSignedDataAndRefusesWhatRunsOutside) {
  struct Case {
    const char* name;
    Image image;
    PeSignature expected;
  };
  Image pe32;
  pe32.magic = 0x10B;
  pe32.optionalBytes = 224;
  const Case cases[] = {
      {"PE32+", Image(), PE_SIGNED},
      {"PE32", pe32, PE_SIGNED},
      {"empty directory", [] { Image i; i.securitySize = 0; return i; }(), PE_NOT_SIGNED},
      {"no security entry", [] { Image i; i.directories = 4; return i; }(), PE_NOT_SIGNED},
      // PE32+: the security entry is the fifth directory, bytes 144 to 151.
      {"five directories, the header ending with the security entry",
       [] { Image i; i.optionalBytes = 152; i.directories = 5; return i; }(), PE_SIGNED},
      {"five directories, the header a byte short of the security entry's end",
       [] { Image i; i.optionalBytes = 151; i.directories = 5; return i; }(), PE_NOT_SIGNED},
      {"optional header too short", [] { Image i; i.optionalBytes = 140; return i; }(), PE_NOT_SIGNED},
      {"unknown magic", [] { Image i; i.magic = 0x107; return i; }(), PE_NOT_SIGNED},
      // Where signing tools put it.
      {"signature ending at the end of the file", [] { Image i; i.securityOffset = 0x300; return i; }(), PE_SIGNED},
      {"directory past the end", [] { Image i; i.securitySize = 0x201; return i; }(), PE_SIGNATURE_MALFORMED},
      {"directory far past the end", [] { Image i; i.securityOffset = 0xFFFFFFF0; return i; }(),
       PE_SIGNATURE_MALFORMED},
      {"entry longer than the directory", [] { Image i; i.entryLength = 0x101; return i; }(),
       PE_SIGNATURE_MALFORMED},
      {"entry of its header alone", [] { Image i; i.entryLength = 8; return i; }(), PE_SIGNATURE_MALFORMED},
      {"directory shorter than an entry's header", [] { Image i; i.securitySize = 7; return i; }(),
       PE_SIGNATURE_MALFORMED},
      {"X.509 entry, not PKCS#7", [] { Image i; i.entryType = 1; return i; }(), PE_SIGNATURE_MALFORMED},
  };
  for (const Case& c : cases) {
    Bytes bytes = Make(c.image);
    const unsigned char* pkcs7 = nullptr;
    uint32_t pkcs7Length = 0;
    EXPECT_EQ(FindPeSignature(bytes.data(), bytes.size(), pkcs7, pkcs7Length), c.expected) << c.name;
    if (c.expected == PE_SIGNED) {
      EXPECT_EQ(pkcs7, bytes.data() + c.image.securityOffset + 8) << c.name;
      EXPECT_EQ(pkcs7Length, c.image.entryLength - 8) << c.name;
    }
  }
}

TEST(PeSignature, FilesThatAreNoImageAreNotSigned) {
  Bytes image = Make(Image());
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes noPe = image;
  noPe[PE_AT] = 'X';
  Bytes farHeader = image;
  PutUint32(farHeader, 0x3C, 0xFFFFFFF0);
  const Case cases[] = {
      {"empty", Bytes()},
      {"MZ alone", BytesOf("MZ")},
      {"no MZ", Bytes(image.begin() + 1, image.end())},
      {"no PE signature", noPe},
      {"header offset past the end", farHeader},
      {"cut inside the optional header", Bytes(image.begin(), image.begin() + OPTIONAL_AT + 120)},
  };
  for (const Case& c : cases) {
    const unsigned char* pkcs7 = nullptr;
    uint32_t pkcs7Length = 0;
    EXPECT_EQ(FindPeSignature(c.bytes.data(), c.bytes.size(), pkcs7, pkcs7Length), PE_NOT_SIGNED) << c.name;
  }
  // The launcher reads its own headers alone, without the signature they point at.
  SecurityDirectory directory;
  ASSERT_TRUE(ReadSecurityDirectory(image.data(), 0x200, directory));
  EXPECT_EQ(directory.offset, 0x200u);
  EXPECT_EQ(directory.size, 0x100u);
}

}  // namespace
