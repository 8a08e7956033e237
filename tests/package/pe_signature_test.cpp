/*
 * Builds small PE images in memory and checks how the signature in them is found, judged and left
 * out of the digest. Make writes the headers and a certificate entry, and MakeSigned puts a DER
 * message into that entry at the end of the file. FindPeSignature wants an entry that lies inside
 * the file; CheckCertificateTable is stricter and wants the table to come last, with one entry,
 * one message and zero padding. On success both give a pointer into the file's bytes and a length,
 * so those bytes must stay in place.
 */
#include <stdint.h>

#include <gtest/gtest.h>

#include "package/certificate_table.h"
#include "package/pe_signature.h"
#include "package_fixtures.h"

namespace {

const uint32_t PE_AT = 0x40;
const uint32_t OPTIONAL_AT = PE_AT + 24;

// The defaults describe a 64-bit image whose table fills 0x200 to 0x2FF of its 0x400 bytes with
// one entry, and a case changes just the fields it is about. The 240 bytes of optional header are
// 112 before the directories and 16 directories of 8.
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
  // The number of directories stands at 108 or 92, and the directories follow it. The security
  // entry is number 4, counted from zero, so in PE32+ its offset is at 108 + 4 + 32 = 144 and its
  // size at 148, in PE32 at 128 and 132. An unknown magic gets the 32-bit places.
  uint32_t count = image.magic == 0x20B ? 108 : 92;
  PutUint32(bytes, OPTIONAL_AT + count, image.directories);
  PutUint32(bytes, OPTIONAL_AT + count + 4 + 4 * 8, image.securityOffset);
  PutUint32(bytes, OPTIONAL_AT + count + 4 + 4 * 8 + 4, image.securitySize);
  // An entry is written only where its 8 header bytes fit, as PutUint32 checks no bounds. The sum
  // is made in 64 bits, so an offset near 2^32 cannot wrap round and pass.
  if (uint64_t(image.securityOffset) + 8 <= image.length) {
    PutUint32(bytes, image.securityOffset, image.entryLength);
    PutUint16(bytes, image.securityOffset + 4, 0x200);
    PutUint16(bytes, image.securityOffset + 6, image.entryType);
  }
  return bytes;
}

// A security entry that is absent, empty or outside the optional header means not signed; one that
// is there but cannot be followed means malformed. A size of 0x201 from 0x200 ends at 0x401, one
// byte past the file.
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
      // The signed data starts after the entry's 8-byte header: for the default image at 0x208,
      // with 0x100 - 8 = 0xF8 bytes.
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
  // Adding the 24 bytes up to the optional header in 32 bits would wrap to 8, inside the file.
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
  // The 0x200 bytes end where the table begins, and the call must still succeed: the directory's
  // range is reported, not held against the length.
  ASSERT_TRUE(ReadSecurityDirectory(image.data(), 0x200, directory));
  EXPECT_EQ(directory.offset, 0x200u);
  EXPECT_EQ(directory.size, 0x100u);
}

// A table of one entry at the end of the file: a DER SEQUENCE of messageLength
// bytes (header included) whose entry length counts the padding or not.
struct Table {
  uint32_t messageLength = 0xF3;  // 8 + 0xF3 rounds up to the 0x100 of the directory
  bool lengthCountsPadding = true;
  unsigned char tag = 0x30;
};

// Sets the file's length so that the table ends it, and overrides the entry length of the image
// passed in. Without the padding counted, the default entry is 8 + 0xF3 = 0xFB bytes and the
// directory has 5 more.
Bytes MakeSigned(const Table& table, Image image = Image()) {
  image.length = image.securityOffset + image.securitySize;
  image.entryLength = table.lengthCountsPadding ? image.securitySize : 8 + table.messageLength;
  Bytes bytes = Make(image);
  uint32_t at = image.securityOffset + 8;
  bytes[at] = table.tag;
  // The length written leaves out the message's own header, which takes 3, 4 or 5 bytes by the
  // form used: 0xF3 becomes 81 F0, 0x1F4 becomes 82 01 F0 and 0x100F3 becomes 83 01 00 EE. A
  // messageLength below 3 would wrap.
  if (table.messageLength - 3 < 0x100) {
    bytes[at + 1] = 0x81;
    bytes[at + 2] = static_cast<unsigned char>(table.messageLength - 3);
  } else if (table.messageLength - 4 < 0x10000) {
    bytes[at + 1] = 0x82;
    bytes[at + 2] = static_cast<unsigned char>((table.messageLength - 4) >> 8);
    bytes[at + 3] = static_cast<unsigned char>(table.messageLength - 4);
  } else {
    bytes[at + 1] = 0x83;
    bytes[at + 2] = static_cast<unsigned char>((table.messageLength - 5) >> 16);
    bytes[at + 3] = static_cast<unsigned char>((table.messageLength - 5) >> 8);
    bytes[at + 4] = static_cast<unsigned char>(table.messageLength - 5);
  }
  // The fill is not zero, unlike the padding after it. The second bound matters for the message of
  // 0x1F4 bytes in a table of 0x100, which would run past the end.
  for (uint32_t i = at + 5; i < at + table.messageLength && i < bytes.size(); ++i) bytes[i] = 0xA5;
  return bytes;
}

TEST(CertificateTable, IsTheSignatureAndNothingMore) {
  struct Case {
    const char* name;
    Bytes bytes;
    CertificateTable expected;
    uint32_t message;  // the length pkcs7 views, when sound
  };
  Bytes sound = MakeSigned(Table());
  // The table's last and first padding bytes: a scan that starts a byte late
  // still sees the last.
  Bytes padded = sound;
  padded[0x2FF] = 1;
  Bytes firstPadded = sound;
  firstPadded[0x208 + 0xF3] = 1;
  Bytes uncountedPadding = MakeSigned([] { Table t; t.lengthCountsPadding = false; return t; }());
  uncountedPadding[uncountedPadding.size() - 1] = 1;
  Bytes appended = sound;
  // Even zeros are refused here, as the directory still ends at 0x300.
  appended.insert(appended.end(), 8, 0);
  // The table moved before other bytes of the file, the directory following it.
  Image inside;
  inside.securitySize = 0x100;
  Bytes notAtEnd = MakeSigned(Table(), inside);
  notAtEnd.insert(notAtEnd.end(), 0x100, 0);
  Bytes afterEntry = sound;
  afterEntry.insert(afterEntry.end(), {'E', 'X', 'T', 'R', 'A', 0, 0, 0});
  // The directory grows to 0x108 and reaches the new end of the file, but the entry keeps its
  // 0x100 bytes, so the verdict must come from the surplus after it.
  PutUint32(afterEntry, OPTIONAL_AT + 108 + 4 + 4 * 8 + 4, 0x108);
  Bytes twoEntries = sound;
  // A well-formed entry of its own: length 16, revision 0x200, type 2 and a SEQUENCE of 6 bytes.
  twoEntries.insert(twoEntries.end(), {16, 0, 0, 0, 0, 2, 2, 0, 0x30, 6, 0, 0, 0, 0, 0, 0});
  PutUint32(twoEntries, OPTIONAL_AT + 108 + 4 + 4 * 8 + 4, 0x110);
  Image pe32;
  pe32.magic = 0x10B;
  pe32.optionalBytes = 224;
  // Padding may only round the entry up to a multiple of 8: a message of 0xF3 leaves 5 bytes, but
  // one of 0xF0 already ends at 0xF8, and the 8 bytes left over are refused although they are
  // zero.
  const Case cases[] = {
      {"one message, padding counted in the entry", sound, TABLE_SIGNATURE_ONLY, 0xF3},
      {"one message, padding after the entry",
       MakeSigned([] { Table t; t.lengthCountsPadding = false; return t; }()), TABLE_SIGNATURE_ONLY, 0xF3},
      {"message of the entry's whole length", MakeSigned([] { Table t; t.messageLength = 0xF8; return t; }()),
       TABLE_SIGNATURE_ONLY, 0xF8},
      {"two-byte DER length", MakeSigned([] { Table t; t.messageLength = 0x1F4; return t; }(),
                                         [] { Image i; i.securitySize = 0x200; return i; }()),
       TABLE_SIGNATURE_ONLY, 0x1F4},
      {"three-byte DER length", MakeSigned([] { Table t; t.messageLength = 0x100F3; return t; }(),
                                           [] { Image i; i.securitySize = 0x10100; return i; }()),
       TABLE_SIGNATURE_ONLY, 0x100F3},
      {"PE32", MakeSigned(Table(), pe32), TABLE_SIGNATURE_ONLY, 0xF3},
      {"the last padding byte set", padded, TABLE_PADDING_NOT_ZERO, 0},
      {"the first padding byte set", firstPadded, TABLE_PADDING_NOT_ZERO, 0},
      {"a byte set after an entry that leaves out its padding", uncountedPadding, TABLE_PADDING_NOT_ZERO, 0},
      {"bytes after the table", appended, TABLE_NOT_AT_END, 0},
      {"table before other bytes", notAtEnd, TABLE_NOT_AT_END, 0},
      {"bytes after the entry", afterEntry, TABLE_BYTES_AFTER_ENTRY, 0},
      {"two entries", twoEntries, TABLE_BYTES_AFTER_ENTRY, 0},
      {"message shorter than the entry by 8", MakeSigned([] { Table t; t.messageLength = 0xF0; return t; }()),
       TABLE_NOT_ONE_MESSAGE, 0},
      {"message longer than the entry", MakeSigned([] { Table t; t.messageLength = 0x1F4; return t; }()),
       TABLE_NOT_ONE_MESSAGE, 0},
      {"not a SEQUENCE", MakeSigned([] { Table t; t.tag = 0x31; return t; }()), TABLE_NOT_ONE_MESSAGE, 0},
      {"not signed", Make([] { Image i; i.securitySize = 0; return i; }()), TABLE_NOT_SIGNED, 0},
      {"entry outside the file", Make([] { Image i; i.securitySize = 0x201; return i; }()), TABLE_MALFORMED, 0},
  };
  for (const Case& c : cases) {
    const unsigned char* pkcs7 = nullptr;
    uint32_t pkcs7Length = 0;
    EXPECT_EQ(CheckCertificateTable(c.bytes.data(), c.bytes.size(), pkcs7, pkcs7Length), c.expected) << c.name;
    if (c.expected == TABLE_SIGNATURE_ONLY) {
      EXPECT_EQ(pkcs7, c.bytes.data() + 0x208) << c.name;
      EXPECT_EQ(pkcs7Length, c.message) << c.name;
    }
  }
  // BER's indefinite length, and a length that claims more than four octets.
  for (unsigned char second : {0x80, 0x85}) {
    Bytes bytes = sound;
    bytes[0x209] = second;
    const unsigned char* pkcs7 = nullptr;
    uint32_t pkcs7Length = 0;
    EXPECT_EQ(CheckCertificateTable(bytes.data(), bytes.size(), pkcs7, pkcs7Length), TABLE_NOT_ONE_MESSAGE) << second;
  }
}

TEST(CertificateTable, DigestSkipsTheChecksumTheDirectoryEntryAndTheTable) {
  Bytes sound = MakeSigned(Table());
  ByteRange ranges[SIGNED_RANGE_COUNT];
  ASSERT_TRUE(SignedRanges(sound.data(), sound.size(), ranges));
  // With these headers the checksum is at 0x98 and the directory entry at 0xE8, so the ranges run
  // from 0 to 0x98, 0x9C to 0xE8 and 0xF0 to 0x200, each without its end.
  const uint64_t checksum = OPTIONAL_AT + 64, entry = OPTIONAL_AT + 108 + 4 + 4 * 8;
  EXPECT_EQ(ranges[0].offset, 0u);
  EXPECT_EQ(ranges[0].length, checksum);
  EXPECT_EQ(ranges[1].offset, checksum + 4);
  EXPECT_EQ(ranges[1].length, entry - checksum - 4);
  EXPECT_EQ(ranges[2].offset, entry + 8);
  EXPECT_EQ(ranges[2].length, 0x200 - entry - 8);
  // Unsigned, the whole file after the entry counts.
  Bytes unsigned_ = Make([] { Image i; i.securitySize = 0; i.securityOffset = i.length; return i; }());
  // The directory's offset is the file's length and its size 0, so the third range runs from 0xF0
  // to 0x400.
  ASSERT_TRUE(SignedRanges(unsigned_.data(), unsigned_.size(), ranges));
  EXPECT_EQ(ranges[2].offset + ranges[2].length, unsigned_.size());
  EXPECT_FALSE(SignedRanges(sound.data(), 0x100, ranges)) << "a table past the end";
}

}  // namespace
