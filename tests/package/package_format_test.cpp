/*
 * Builds packages with MakePackage, sound or spoiled, and checks what the package code makes of
 * them. CheckPackage answers with the rule that failed, ValidatePackage only with yes or no, and
 * on success the InstallerImage views the payload inside the package's bytes and holds the decoded
 * file name, so the bytes must outlive the view. The offsets used follow from the layout: 16 bytes
 * of magic, 2 of name length, the name, 4 of payload length, 4 of hash, the payload.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "package/package_format.h"
#include "package_fixtures.h"

namespace {

const Bytes MZ = BytesOf("MZ");

// The file name as UTF-16 units, whatever the width of wchar_t.
std::u16string NameOf(const InstallerImage& image) {
  std::u16string units;
  // The cast expects one UTF-16 unit in each wchar_t, also where wchar_t has 32 bits, and the loop
  // needs the terminating zero.
  for (const wchar_t* unit = image.fileName; *unit != L'\0'; ++unit) units += static_cast<char16_t>(*unit);
  return units;
}

PackageVerdict Check(const Bytes& package) {
  InstallerImage image;
  return CheckPackage(package.data(), package.size(), image);
}

TEST(Fnv1a32, KnownValues) {
  EXPECT_EQ(Fnv1a32(reinterpret_cast<const unsigned char*>("abc"), 3), 0x1A47E90Bu);
  EXPECT_EQ(Fnv1a32(nullptr, 0), 0x811C9DC5u);
}

TEST(ValidatePackage, SmallestPackages) {
  // 29 bytes whose fields agree are still too short; 30 bytes pass.
  EXPECT_EQ(Check(MakePackage(BytesOf("a"), MZ)), PACKAGE_TOO_SHORT);
  // 26 bytes of fields and 4 of content: here the name has the extra byte, in the next case the
  // payload.
  EXPECT_EQ(Check(MakePackage(BytesOf("ab"), MZ)), PACKAGE_SOUND);
  EXPECT_EQ(Check(MakePackage(BytesOf("a"), BytesOf("MZx"))), PACKAGE_SOUND);
}

TEST(ValidatePackage, SoundPackageYieldsViewAndName) {
  Bytes package = MakePackage(BytesOf("setup.exe"), BytesOf("MZ payload"));
  ByteBuffer buffer = ViewOf(package);
  InstallerImage image;
  ASSERT_TRUE(ValidatePackage(buffer, image));
  EXPECT_EQ(NameOf(image), u"setup.exe");
  EXPECT_EQ(image.payload, package.data() + 26 + 9);  // a view, not a copy
  EXPECT_EQ(image.payloadLength, 10u);
}

struct DamageCase {
  const char* what;
  Bytes package;
  PackageVerdict verdict;
};

// The helpers take their bytes by value, so the sound package they are given stays as it was for
// the next case.
Bytes WithByte(Bytes bytes, size_t offset, unsigned char value) {
  bytes[offset] = value;
  return bytes;
}

Bytes WithNameLength(Bytes bytes, uint32_t value) {
  PutUint16(bytes, 16, value);
  return bytes;
}

Bytes Appended(Bytes bytes, unsigned char extra) {
  bytes.push_back(extra);
  return bytes;
}

Bytes Cut(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}

// A spoiled package can break more than one rule, and the expected verdict then fixes the order: a
// payload that no longer starts with MZ also has the wrong hash, yet must be reported as not
// executable, so that check comes before the hash.
TEST(ValidatePackage, EachRuleRefuses) {
  const Bytes good = MakePackage(BytesOf("setup.exe"), BytesOf("MZ-installer"));
  const size_t payloadLengthAt = 18 + 9;
  const size_t hashAt = payloadLengthAt + 4;
  const size_t payloadAt = hashAt + 4;
  Bytes lengthOne = MakePackage(BytesOf("abc"), BytesOf("M"));  // total length agrees with n = 1
  Bytes longName(400, 'n');
  Bytes name401(401, 'n');
  Bytes tooLongName = MakePackage(name401, MZ);
  // 34 bytes pass the minimum of 30, but a 9-byte name and the two fields after it need 18 + 9 + 8
  // = 35: the verdict covers those fields, not just the name.
  Bytes shortFile = Bytes(good.begin(), good.begin() + 34);
  Bytes lastBitOfHash = good;
  lastBitOfHash[hashAt + 3] ^= 0x80;
  const DamageCase cases[] = {
      {"empty", Bytes(), PACKAGE_TOO_SHORT},
      {"magic in other case", WithByte(good, 1, 'i'), PACKAGE_BAD_MAGIC},
      {"magic off by one byte", WithByte(good, 15, '2'), PACKAGE_BAD_MAGIC},
      {"name length 0", WithNameLength(good, 0), PACKAGE_BAD_NAME_LENGTH},
      {"name length 401", tooLongName, PACKAGE_BAD_NAME_LENGTH},
      {"name length beyond the file", WithNameLength(shortFile, 9), PACKAGE_NAME_OUTSIDE},
      {"payload length 1", lengthOne, PACKAGE_PAYLOAD_TOO_SHORT},
      {"one byte left over", Appended(good, 0), PACKAGE_LENGTH_MISMATCH},
      {"one byte missing", Cut(good), PACKAGE_LENGTH_MISMATCH},
      {"payload length near 2^32", [&] { Bytes b = good; PutUint32(b, payloadLengthAt, 0xFFFFFFFF); return b; }(),
       PACKAGE_LENGTH_MISMATCH},
      {"lower-case mz", WithByte(WithByte(good, payloadAt, 'm'), payloadAt + 1, 'z'), PACKAGE_NOT_EXECUTABLE},
      {"ZM swapped", WithByte(WithByte(good, payloadAt, 'Z'), payloadAt + 1, 'M'), PACKAGE_NOT_EXECUTABLE},
      {"hash off by the first bit", WithByte(good, hashAt, good[hashAt] ^ 1), PACKAGE_HASH_MISMATCH},
      {"hash off by the last bit", lastBitOfHash, PACKAGE_HASH_MISMATCH},
      {"payload changed", WithByte(good, good.size() - 1, '?'), PACKAGE_HASH_MISMATCH},
  };
  for (const DamageCase& c : cases) {
    EXPECT_EQ(Check(c.package), c.verdict) << c.what;
    Bytes copy = c.package;
    ByteBuffer view = ViewOf(copy);
    InstallerImage image;
    EXPECT_FALSE(ValidatePackage(view, image)) << c.what;
  }
  // 400 bytes is the longest name accepted, one less than the case refused above.
  EXPECT_EQ(Check(MakePackage(longName, MZ)), PACKAGE_SOUND);
}

TEST(ValidatePackage, HashCoversOnlyThePayload) {
  // Another name of the same length under the header written for the first one.
  Bytes package = MakePackage(BytesOf("one.exe"), BytesOf("MZsame"));
  // Seven bytes again, so every length and offset in the header still holds.
  const Bytes other = BytesOf("two.exe");
  std::copy(other.begin(), other.end(), package.begin() + 18);
  InstallerImage image;
  ASSERT_EQ(CheckPackage(package.data(), package.size(), image), PACKAGE_SOUND);
  EXPECT_EQ(NameOf(image), u"two.exe");
}

struct NameCase {
  const char* what;
  Bytes name;
  std::u16string fileName;
};

TEST(ValidatePackage, NameIsDecodedAndSanitised) {
  // A zero byte ends the name, and when nothing comes before it a fixed name takes its place.
  const NameCase cases[] = {
      {"separators and colon", BytesOf("setup/new:final.exe"), u"setup_new_final.exe"},
      {"all nine", BytesOf("a\\b/c:d*e?f\"g<h>i|j"), u"a_b_c_d_e_f_g_h_i_j"},
      {"spaces, accents and dots survive", BytesOf(" Étape 2..exe. "), u" Étape 2..exe. "},
      {"only replaced characters", BytesOf("///"), u"___"},
      {"first byte 0", Bytes{0, 'x', 'y'}, u"Installer Tirvo.exe"},
      {"0 byte in the middle", Bytes{'a', 'b', 0, 'c'}, u"ab"},
      {"4-byte sequence", BytesOf("\xF0\x9F\x98\x80.exe"), u"\U0001F600.exe"},
  };
  for (const NameCase& c : cases) {
    Bytes package = MakePackage(c.name, MZ);
    InstallerImage image;
    ASSERT_EQ(CheckPackage(package.data(), package.size(), image), PACKAGE_SOUND) << c.what;
    EXPECT_EQ(NameOf(image), c.fileName) << c.what;
  }
}

TEST(ValidatePackage, LongestNames) {
  InstallerImage image;
  Bytes ascii = MakePackage(Bytes(400, 'a'), MZ);
  ASSERT_EQ(CheckPackage(ascii.data(), ascii.size(), image), PACKAGE_SOUND);
  EXPECT_EQ(NameOf(image), std::u16string(400, u'a'));

  // The limit counts bytes, not units: 100 sequences of 4 bytes fill the 400 and give 100
  // surrogate pairs, 200 units. ASCII gives the longest result, one unit for each byte.
  Bytes fourByte;
  std::u16string pairs;
  for (int i = 0; i < 100; ++i) {
    fourByte.insert(fourByte.end(), {0xF0, 0x9F, 0x98, 0x80});
    pairs += u"\U0001F600";
  }
  Bytes package = MakePackage(fourByte, MZ);
  ASSERT_EQ(CheckPackage(package.data(), package.size(), image), PACKAGE_SOUND);
  EXPECT_EQ(NameOf(image).size(), 200u);
  EXPECT_EQ(NameOf(image), pairs);
}

TEST(ValidatePackage, InvalidUtf8IsAcceptedAsReplacement) {
  Bytes package = MakePackage(Bytes{'a', 0xFF, 'b', 0xC3, '.', 0xED, 0xA0, 0x80, 'x'}, MZ);
  InstallerImage image;
  ASSERT_EQ(CheckPackage(package.data(), package.size(), image), PACKAGE_SOUND);
  std::u16string name = NameOf(image);
  // ED A0 80 encodes a surrogate, which UTF-8 does not allow. How many replacements it gives is
  // left open: five units before it, at least one for it and the x make 7.
  ASSERT_GE(name.size(), 7u);
  EXPECT_EQ(name.front(), u'a');
  EXPECT_EQ(name[1], u'\uFFFD');
  EXPECT_EQ(name[2], u'b');
  EXPECT_EQ(name[3], u'\uFFFD');
  EXPECT_EQ(name[4], u'.');
  EXPECT_EQ(name.back(), u'x');
}

TEST(SanitizeFileName, OnlyTheNineChange) {
  // The control character, the dots, the spaces and the device name CON stay. The array is changed
  // in place and keeps its length.
  wchar_t name[] = L"\x01 .. CON*x|y";
  SanitizeFileName(name);
  EXPECT_EQ(std::wstring(name), std::wstring(L"\x01 .. CON_x_y"));
}

}  // namespace
