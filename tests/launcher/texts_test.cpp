// The text table, unit by unit, against texts written out again here in UTF-8 with
// their real characters (the table itself is written with escapes), and the
// language rule.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "text/texts.h"
#include "text/ui_language.h"

namespace {

struct ExpectedText {
  TextId id;
  bool isFrench;
  // UTF-8 bytes of the expected text. A u8 literal converts to const char* only before C++20,
  // where its element type became char8_t.
  const char* utf8;
};

// Each id needs exactly two rows, one per language. Texts with a code keep their directive
// unformatted, since the comparison is with the raw table entry.
const ExpectedText EXPECTED_TEXTS[] = {
    {TXT_PACKAGE_MISSING, true, u8"Le fichier « Tirvo.pak » est introuvable.\n\nIl doit se trouver à côté de ce programme. Si vous l'avez lancé depuis le fichier zip, faites d'abord un clic droit sur le zip, puis « Extraire tout… », puis lancez le programme depuis le dossier obtenu."},
    {TXT_PACKAGE_MISSING, false, u8"The file « Tirvo.pak » cannot be found.\n\nIt must be next to this program. If you started it from inside the zip file, first right-click the zip, then « Extract All… », then start the program from the extracted folder."},
    {TXT_PACKAGE_DAMAGED, true, u8"Le fichier « Tirvo.pak » est abîmé (téléchargement incomplet ?).\n\nTéléchargez de nouveau Tirvo."},
    {TXT_PACKAGE_DAMAGED, false, u8"The file « Tirvo.pak » is damaged (incomplete download?).\n\nPlease download Tirvo again."},
    {TXT_WRITE_FAILED, true, u8"Impossible d'écrire l'installateur dans le dossier temporaire de Windows."},
    {TXT_WRITE_FAILED, false, u8"Unable to write the installer to the Windows temporary folder."},
    {TXT_BLOCKED, true, u8"Windows a bloqué l'installateur de Tirvo (code %u)."},
    {TXT_BLOCKED, false, u8"Windows blocked the Tirvo installer (code %u)."},
    {TXT_START_FAILED, true, u8"L'installateur de Tirvo n'a pas pu démarrer (code %u)."},
    {TXT_START_FAILED, false, u8"The Tirvo installer could not start (code %u)."},
    {TXT_NOT_TRUSTED, true,
     u8"Le fichier « Tirvo.pak » ne contient pas un installateur de l'éditeur de ce programme (code 0x%08X).\n\n"
     u8"Téléchargez de nouveau Tirvo."},
    {TXT_NOT_TRUSTED, false,
     u8"The file « Tirvo.pak » does not hold an installer from the publisher of this program (code 0x%08X).\n\n"
     u8"Please download Tirvo again."},
    {TXT_TAGLINE, true, u8"Pont 32 / 64 bits et rack modulaire — Maubrac"},
    {TXT_TAGLINE, false, u8"32 / 64-bit bridge and modular rack — Maubrac"},
    {TXT_CHECKING, true, u8"Windows examine Tirvo avant l'installation, cela peut prendre quelques secondes."},
    {TXT_CHECKING, false, u8"Windows is checking Tirvo before installation, this may take a few seconds."},
    {TXT_PRODUCT, true, u8"Tirvo"},
    {TXT_PRODUCT, false, u8"Tirvo"},
    {TXT_PATH_TOO_LONG, true,
     u8"Le chemin de l'installateur de Tirvo dans le dossier temporaire de Windows serait trop long."},
    {TXT_PATH_TOO_LONG, false, u8"The path of the Tirvo installer in the Windows temporary folder would be too long."},
};

// Passing -1 as the length makes the conversion include the terminator in its count, hence count -
// 1: "Tirvo" gives 6 and a string of 5 units. Malformed UTF-8, or a text over 2047 units, gives 0;
// that records a failure and returns an empty string instead of a negative length.
std::wstring FromUtf8(const char* text) {
  wchar_t units[2048];
  int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, units, 2048);
  EXPECT_GT(count, 0);
  return std::wstring(units, count > 0 ? count - 1 : 0);
}

std::string Describe(const ExpectedText& expected) {
  return std::string("text ") + std::to_string(expected.id) + (expected.isFrench ? " French" : " English");
}

TEST(Texts, EveryTextMatchesUnitByUnit) {
  // A TextId added to the table fails here until both its rows exist above; the ten ids listed now
  // need 20 rows.
  ASSERT_EQ(sizeof(EXPECTED_TEXTS) / sizeof(EXPECTED_TEXTS[0]), size_t(TEXT_COUNT) * 2);
  for (const ExpectedText& expected : EXPECTED_TEXTS) {
    SCOPED_TRACE(Describe(expected));
    std::wstring want = FromUtf8(expected.utf8);
    std::wstring have = GetText(expected.id, expected.isFrench);
    // The sizes must agree before the loop, which indexes both strings by the length of want. A
    // fatal failure also ends the whole test, so later rows go unchecked until this one matches.
    ASSERT_EQ(have.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      // Compared as numbers so that a failure prints code units, which tells lookalike characters
      // apart.
      ASSERT_EQ(unsigned(have[i]), unsigned(want[i])) << "at unit " << i;
    }
  }
}

TEST(Texts, UseOnlyTheAgreedCharacters) {
  const wchar_t allowed[] = L"\u00AB\u00BB\u2026\u2014\u00E0\u00E9\u00EE\u00F4";
  for (const ExpectedText& expected : EXPECTED_TEXTS) {
    SCOPED_TRACE(Describe(expected));
    std::wstring text = GetText(expected.id, expected.isFrench);
    for (size_t i = 0; i < text.size(); ++i) {
      wchar_t c = text[i];
      // Tested before the ASCII skip below, which would otherwise let a carriage return through;
      // line breaks are a lone \n.
      EXPECT_NE(c, L'\r');
      if (c < 0x80) continue;
      EXPECT_NE(wcschr(allowed, c), nullptr) << "unit " << i << " is U+" << std::hex << unsigned(c);
      // Guillemets and the dash stand apart from their words with ordinary spaces.
      if (c == 0x00AB || c == 0x2014) {
        // at() throws when the mark is the last unit, so a missing space at the end of a text
        // fails too.
        EXPECT_EQ(text.at(i + 1), L' ');
      }
      if (c == 0x00BB || c == 0x2014) {
        // For a mark at index 0, i - 1 wraps to the largest size_t and at() throws instead of
        // reading outside the text. The dash goes through both checks, as it needs a space on each
        // side.
        EXPECT_EQ(text.at(i - 1), L' ');
      }
    }
  }
}

TEST(Texts, LongestIsTheFrenchMissingPackageAndAllFitTheErrorText) {
  EXPECT_EQ(wcslen(GetText(TXT_PACKAGE_MISSING, true)), 246u);
  // Relies on the ids running from 0 to TEXT_COUNT - 1 without gaps. Lengths are in UTF-16 units,
  // without the terminator and before any code is formatted in.
  for (int id = 0; id < TEXT_COUNT; ++id) {
    EXPECT_LE(wcslen(GetText(TextId(id), true)), 246u);
    EXPECT_LE(wcslen(GetText(TextId(id), false)), 246u);
  }
}

TEST(Texts, OnlyTheCodedTextsCarryAFormatDirective) {
  for (int id = 0; id < TEXT_COUNT; ++id) {
    // The directive each text must carry, or null for a text that may not contain a percent sign
    // at all.
    const wchar_t* format = id == TXT_BLOCKED || id == TXT_START_FAILED ? L"%u"
                            : id == TXT_NOT_TRUSTED                      ? L"%08X"
                                                                         : nullptr;
    for (bool isFrench : {true, false}) {
      const wchar_t* text = GetText(TextId(id), isFrench);
      const wchar_t* directive = wcschr(text, L'%');
      if (format == nullptr) {
        EXPECT_EQ(directive, nullptr) << id;
        continue;
      }
      ASSERT_NE(directive, nullptr) << id;
      // Only the directive's own length is compared, because the text goes on after it, as in
      // "%u).".
      EXPECT_EQ(wcsncmp(directive, format, wcslen(format)), 0) << id;
      // The search resumes just past the first percent sign, so a second directive or an escaped
      // %% fails: the text takes exactly one argument.
      EXPECT_EQ(wcschr(directive + 1, L'%'), nullptr);
    }
  }
}

TEST(UiLanguage, FrenchOfEveryRegionAndNothingElse) {
  struct Case {
    uint16_t languageId;
    bool french;
  };
  // The primary language is the low ten bits, 0x00C for French; the bits above hold the region.
  // 0xFC0C & 0x3FF is 0x00C, so an unusual region still counts, while 0x0C0B gives 0x00B and does
  // not, despite the 0x0C in its high byte.
  const Case cases[] = {
      {0x040C, true},  {0x080C, true},  {0x0C0C, true},  {0x100C, true},  {0x140C, true},
      {0x180C, true},  {0xFC0C, true},  {0x0409, false}, {0x0407, false}, {0x0000, false},
      {0x000C, true},  {0x040D, false}, {0x0C0B, false}, {0x0410, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFrenchLanguageId(c.languageId), c.french) << std::hex << c.languageId;
  }
}

// The runner is started a second time with LC_ALL=fr_FR.UTF-8, under which Wine
// reports a French interface language, and TIRVO_EXPECT_FRENCH=1.
TEST(UiLanguage, FollowsTheSystemsInterfaceLanguage) {
  wchar_t expect[8] = L"";
  GetEnvironmentVariableW(L"TIRVO_EXPECT_FRENCH", expect, 8);
  // Only the exact value 1 expects French; any other value, such as "true", expects false.
  EXPECT_EQ(ChooseUiLanguage(), wcscmp(expect, L"1") == 0) << std::hex << GetUserDefaultUILanguage();
}

}  // namespace
