// One table, run against the host's decoder and, in the Windows tree, against
// MultiByteToWideChar itself: both must agree on it.
#include <gtest/gtest.h>

#include <string>

#include "package/utf8_name.h"

namespace {

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::u16string units;
  // How many U+FFFD an ill-formed sequence becomes is the platform's choice, so
  // such cases compare with each run of U+FFFD folded into one.
  bool foldReplacements;
};

std::u16string FoldReplacements(const std::u16string& units) {
  std::u16string folded;
  for (char16_t unit : units) {
    if (unit == u'\uFFFD' && !folded.empty() && folded.back() == u'\uFFFD') continue;
    folded += unit;
  }
  return folded;
}

std::u16string Decode(const std::string& bytes, uint32_t capacity) {
  wchar_t units[64] = {};
  DecodeUtf8Name(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), units,
                 capacity);
  std::u16string result;
  for (uint32_t i = 0; i < capacity; ++i) result += static_cast<char16_t>(units[i]);
  // Everything past the written units stayed zero; drop that tail.
  while (!result.empty() && result.back() == u'\0') result.pop_back();
  return result;
}

TEST(DecodeUtf8Name, AgreesWithTheTable) {
  const DecodeCase cases[] = {
      {"ASCII", "setup.exe", u"setup.exe", false},
      {"2-byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", false},
      {"3-byte", "\xE2\x82\xAC", u"\u20AC", false},
      {"4-byte becomes a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600", false},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", false},
      {"NUL inside is a NUL unit", std::string("ab\0cd", 5), std::u16string(u"ab\0cd", 5), false},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz", true},
      {"0xFF", "\xFF", u"\uFFFD", true},
      {"truncated 3-byte at the end", "ok\xE2\x82", u"ok\uFFFD", true},
      {"truncated 2-byte before ASCII", "\xC3z", u"\uFFFDz", true},
      {"overlong slash", "\xC0\xAF!", u"\uFFFD!", true},
      {"overlong 3-byte", "\xE0\x80\xAF!", u"\uFFFD!", true},
      {"encoded surrogate", "\xED\xA0\x80!", u"\uFFFD!", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80!", u"\uFFFD!", true},
      {"5-byte lead", "\xF8\x88\x80\x80\x80!", u"\uFFFD!", true},
  };
  for (const DecodeCase& c : cases) {
    std::u16string decoded = Decode(c.bytes, 63);
    if (c.foldReplacements) {
      EXPECT_EQ(FoldReplacements(decoded), c.units) << c.what;
    } else {
      EXPECT_EQ(decoded, c.units) << c.what;
    }
    // Each byte yields at most one unit.
    EXPECT_LE(decoded.size(), c.bytes.size()) << c.what;
  }
}

TEST(DecodeUtf8Name, WritesNoMoreThanCapacity) {
  wchar_t units[8];
  for (wchar_t& unit : units) unit = L'#';
  DecodeUtf8Name(reinterpret_cast<const unsigned char*>("abcdefgh"), 8, units, 3);
  EXPECT_EQ(units[2], L'c');
  EXPECT_EQ(units[3], L'#');
}

}  // namespace
