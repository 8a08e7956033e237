// The tool's byte-level rules: UTF-8 well-formedness, the names it accepts, how
// it shows names on a terminal, and the MS-DOS time fields, from local times and
// from SOURCE_DATE_EPOCH. What it writes is judged by real zip tools in
// pack_dist_test.py.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "file_name_rules.h"
#include "sizes.h"
#include "utf8.h"
#include "zip_writer.h"

namespace {

bool Utf8(const char* text) {
  return IsValidUtf8(reinterpret_cast<const unsigned char*>(text), strlen(text));
}

TEST(Utf8, WellFormedAndIllFormed) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain.exe", true},
      {"\xc3\xa9t\xc3\xa9", true},          // été
      {"\xe2\x80\x93", true},               // en dash
      {"\xef\xbf\xbd", true},               // U+FFFD itself
      {"\xf0\x9f\x98\x80", true},           // U+1F600
      {"\xf4\x8f\xbf\xbf", true},           // U+10FFFF, the last code point
      {"\xed\x9f\xbf", true},               // U+D7FF, just below the surrogates
      {"\xe9t\xe9", false},                 // Latin-1
      {"\x80", false},                      // stray continuation byte
      {"\xc3", false},                      // truncated at the end
      {"\xe2\x80", false},
      {"\xc3(", false},                     // continuation byte missing
      {"\xc0\xaf", false},                  // overlong '/'
      {"\xc1\xbf", false},
      {"\xe0\x80\xaf", false},              // overlong, three bytes
      {"\xf0\x80\x80\xaf", false},          // overlong, four bytes
      {"\xed\xa0\x80", false},              // U+D800, a surrogate
      {"\xed\xbf\xbf", false},              // U+DFFF
      {"\xf4\x90\x80\x80", false},          // U+110000
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.bytes), c.valid) << c.bytes;
}

std::string Repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST(InstallerName, Checks) {
  struct Case {
    std::string name;
    InstallerNameCheck check;
    const char* renamed;
  } cases[] = {
      {"Setup.exe", NAME_OK, ""},
      // The longest name the launcher can stage below a user's temporary folder,
      // counted in UTF-16 units as the launcher writes it.
      {std::string(141, 'x') + ".exe", NAME_OK, ""},
      {std::string(142, 'x') + ".exe", NAME_TOO_LONG_TO_STAGE, ""},
      {std::string(251, 'x') + ".exe", NAME_TOO_LONG_TO_STAGE, ""},
      {Repeated("\xf0\x9f\x98\x80", 70) + "x.exe", NAME_OK, ""},  // two units each
      {Repeated("\xf0\x9f\x98\x80", 71) + ".exe", NAME_TOO_LONG_TO_STAGE, ""},
      {"SETUP.EXE", NAME_OK, ""},
      {"Setup.Exe", NAME_OK, ""},
      {std::string(400, 'x'), NAME_NOT_FOR_WINDOWS, ""},  // fits the package, not NTFS
      {"", NAME_EMPTY, ""},
      {std::string(401, 'x'), NAME_TOO_LONG, ""},
      {std::string("a\0b", 3), NAME_HAS_NUL, ""},
      {"a\tb.exe", NAME_HAS_CONTROL, ""},
      {"\x1f.exe", NAME_HAS_CONTROL, ""},
      // Windows would take DEL and C1, but no one could see or type them, and
      // U+009B starts an escape sequence on some terminals.
      {"a\x7f.exe", NAME_HAS_CONTROL, ""},
      {"x\xc2\x9b" "31m.exe", NAME_HAS_CONTROL, ""},
      {"x\xc2\x80", NAME_HAS_CONTROL, ""},
      {"x\xc2\xa0.exe", NAME_OK, ""},  // U+00A0, the first character after C1
      // The shell starts a file by its extension: only .exe runs as a program.
      {"Tirvo Pro", NAME_NOT_PROGRAM, ""},
      {"setup.msi", NAME_NOT_PROGRAM, ""},
      {"setup.bat", NAME_NOT_PROGRAM, ""},
      {"setup.exe.txt", NAME_NOT_PROGRAM, ""},
      {"setupexe", NAME_NOT_PROGRAM, ""},
      {"exe", NAME_NOT_PROGRAM, ""},
      {"setup.e?e", NAME_NOT_PROGRAM, ""},  // as the launcher writes it: "setup.e_e"
      {"caf\xe9", NAME_NOT_UTF8, ""},
      {"setup/new:final.exe", NAME_WOULD_BE_RENAMED, "setup_new_final.exe"},
      {"\\/:*?\"<>|.exe", NAME_WOULD_BE_RENAMED, "_________.exe"},
      {"\xc3\xa9t\xc3\xa9 ?.exe", NAME_WOULD_BE_RENAMED, "\xc3\xa9t\xc3\xa9 _.exe"},
      {" .exe. ", NAME_NOT_FOR_WINDOWS, ""},
      {"nul.exe", NAME_NOT_FOR_WINDOWS, ""},
      {"CON .exe", NAME_NOT_FOR_WINDOWS, ""},
      // Judged as the launcher writes it: "CON_" is a file, "a_." still ends in a dot.
      {"CON:.exe", NAME_WOULD_BE_RENAMED, "CON_.exe"},
      {"a?.", NAME_NOT_FOR_WINDOWS, ""},
  };
  for (const Case& c : cases) {
    std::string renamed;
    EXPECT_EQ(CheckInstallerName(c.name, renamed), c.check) << c.name;
    EXPECT_EQ(renamed, c.renamed) << c.name;
  }
}

TEST(WindowsName, Problems) {
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
  std::string units254;
  for (int i = 0; i < 127; ++i) units254 += emoji;
  for (const std::string& good :
       {std::string("Setup.exe"), std::string(" setup"), std::string(".setup"), std::string("CONSOLE.exe"),
        std::string("COM10.exe"), std::string("COM0"), std::string("LPT.txt"), std::string("NULL"),
        std::string("CON_"), std::string("xCON"), std::string("CON x.exe"), std::string("COM1x .txt"),
        std::string("COM\xe2\x81\xb4"),  // superscript four: not reserved
        std::string("COM\xc2\xb9\xc2\xb9"), std::string("a\xc2\xa0"), std::string(255, 'x'),
        // Next to the bidirectional controls: U+200D, U+2029, U+202F, U+2065, U+206A, U+061B.
        std::string("a\xe2\x80\x8d"), std::string("a\xe2\x80\xa9"), std::string("a\xe2\x80\xaf"),
        std::string("a\xe2\x81\xa5"), std::string("a\xe2\x81\xaa"), std::string("a\xd8\x9b"),
        units254 + "x", std::string(255, '\xe9')}) {  // each ill-formed byte is one U+FFFD
    EXPECT_EQ(WindowsNameProblem(good), nullptr) << good;
  }
  struct Case {
    std::string name;
    const char* why;  // a word of the reason
  } cases[] = {
      {"", "empty"},
      {".", "folder"},
      {"..", "folder"},
      {"a\tb", "control"},
      {"\x01", "control"},
      {"a\x7f", "control"},
      {"F\xc2\x85", "control"},
      {"\xc2\x9f", "control"},
      {"setup.exe.", "dot"},
      {"setup.exe ", "space"},
      {"...", "dot"},
      {"CON", "device"},
      {"con", "device"},
      {"Prn.txt", "device"},
      {"AUX.tar.gz", "device"},
      {"NUL.exe", "device"},
      {"com1.txt", "device"},
      {"COM9", "device"},
      {"lpt1", "device"},
      {"LPT9.exe", "device"},
      // Windows drops the spaces that end the part before the dot when it looks
      // for a device: under Wine "CON .exe" cannot be created and "NUL .x" opens
      // the device.
      {"CON .exe", "device"},
      {"nul .x", "device"},
      {"com1   .txt", "device"},
      {"COM\xc2\xb9", "device"},          // superscript one, two, three
      {"lpt\xc2\xb2.txt", "device"},
      {"Com\xc2\xb3 .msi", "device"},
      {std::string(256, 'x'), "255"},
      {units254 + "xy", "255"},
      {units254 + emoji, "255"},
      // Right-to-left override: "setup\u202Egpj.exe" shows as "setupexe.jpg".
      {"setup\xe2\x80\xaegpj.exe", "bidirectional"},
      {"a\xe2\x80\xaa.exe", "bidirectional"},  // U+202A
      {"a\xe2\x80\x8e.exe", "bidirectional"},  // U+200E
      {"a\xe2\x80\x8f", "bidirectional"},      // U+200F
      {"a\xe2\x81\xa6.exe", "bidirectional"},  // U+2066
      {"a\xe2\x81\xa9.exe", "bidirectional"},  // U+2069
      {"\xd8\x9c.exe", "bidirectional"},        // U+061C
  };
  for (const Case& c : cases) {
    const char* why = WindowsNameProblem(c.name);
    ASSERT_NE(why, nullptr) << c.name;
    EXPECT_NE(strstr(why, c.why), nullptr) << c.name << ": " << why;
  }
}

TEST(TerminalText, EscapesControlsAndIllFormedBytes) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Setup.exe", "Setup.exe"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x98\x80"},
      {"\x1b[2J\a", "\\x1B[2J\\x07"},
      {"x\xc2\x9b" "31m", "x\\xC2\\x9B31m"},      // C1: CSI
      {"\xc2\x85\xc2\xa0", "\\xC2\\x85\xc2\xa0"},  // NEL, then U+00A0 as it is
      {std::string("a\0b\r\n\x7f", 6), "a\\x00b\\x0D\\x0A\\x7F"},
      {"caf\xe9", "caf\\xE9"},
      {"\xc3", "\\xC3"},                  // truncated at the end
      {"\xe2\x80x", "\\xE2\\x80x"},      // cut short by a plain byte
      {"\xc0\xaf", "\\xC0\\xAF"},        // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // surrogate
      {"\\x41", "\\x41"},                // a backslash itself stays
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.shown;
}

TEST(Sizes, SeparatorsAndUnit) {
  struct Case {
    uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1,023 bytes"},
      {1024, "1,024 bytes (1 KiB)"},
      {1536, "1,536 bytes (1.5 KiB)"},
      {999999, "999,999 bytes (977 KiB)"},
      {67108899, "67,108,899 bytes (64 MiB)"},
      {536870911, "536,870,911 bytes (512 MiB)"},
      {0x80000000ull, "2,147,483,648 bytes (2 GiB)"},
      {18446744073709551615ull, "18,446,744,073,709,551,615 bytes (16777216 TiB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeSize(c.bytes), c.shown) << c.bytes;
}

TEST(EntryName, Problems) {
  EXPECT_EQ(EntryNameProblem("TirvoSetup.exe"), nullptr);
  EXPECT_EQ(EntryNameProblem("Tirvo 1.0 \xe2\x80\x93 d\xc3\xa9mo"), nullptr);
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a:b", "a\tb", "a\x7f", "F\xc2\x85", "caf\xe9"}) {
    EXPECT_NE(EntryNameProblem(bad), nullptr) << bad;
  }
}

TEST(DosTime, FieldsAndClamping) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint16_t time, date;
  } cases[] = {
      {2026, 12, 18, 15, 11, 9, (15 << 11) | (11 << 5) | 4, (46 << 9) | (12 << 5) | 18},
      {1980, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {2107, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {1979, 12, 31, 23, 59, 59, 0, (1 << 5) | 1},
      {1970, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {2108, 1, 1, 0, 0, 0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {2016, 12, 31, 23, 59, 60, (23 << 11) | (59 << 5) | 29, (36 << 9) | (12 << 5) | 31},  // leap second
  };
  for (const Case& c : cases) {
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    uint16_t time = 1, date = 1;
    DosTimeFromLocal(local, time, date);
    EXPECT_EQ(time, c.time) << c.year;
    EXPECT_EQ(date, c.date) << c.year;
  }
}

// A SOURCE_DATE_EPOCH in UTC: the calendar around leap days and century
// years, the clamps at both ends, and odd seconds rounded down.
TEST(DosTime, FromEpoch) {
  struct Case {
    uint64_t seconds;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {0, 1980, 1, 1, 0, 0, 0},
      {315532799, 1980, 1, 1, 0, 0, 0},
      {315532800, 1980, 1, 1, 0, 0, 0},
      {951868800, 2000, 3, 1, 0, 0, 0},
      {1709208001, 2024, 2, 29, 12, 0, 0},
      {1797621999, 2026, 12, 18, 19, 26, 38},
      {4107542398, 2100, 2, 28, 23, 59, 58},
      {4354819199, 2107, 12, 31, 23, 59, 58},
      {4354819200, 2107, 12, 31, 23, 59, 58},
      {999999999999999999, 2107, 12, 31, 23, 59, 58},
  };
  for (const Case& c : cases) {
    uint16_t time = 1, date = 1;
    DosTimeFromEpoch(c.seconds, time, date);
    EXPECT_EQ(time, (c.hour << 11) | (c.minute << 5) | (c.second / 2)) << c.seconds;
    EXPECT_EQ(date, ((c.year - 1980) << 9) | (c.month << 5) | c.day) << c.seconds;
  }
}

// dist refuses a zip above the launcher's limit by this size, before building it.
TEST(StoredZip, SizeForetold) {
  const unsigned char data[] = "MZ data";
  std::vector<std::vector<ZipEntry>> cases = {
      {},
      {{"Tirvo.pak", data, 7, 0, 0}},
      {{"Tirvo \xe2\x80\x93 d\xc3\xa9mo/", nullptr, 0, 0, 0},
       {"Tirvo \xe2\x80\x93 d\xc3\xa9mo/TirvoSetup.exe", data, 3, 0, 0},
       {"Tirvo \xe2\x80\x93 d\xc3\xa9mo/Tirvo.pak", data, 7, 0, 0}},
  };
  for (const std::vector<ZipEntry>& entries : cases) {
    std::vector<unsigned char> archive;
    ASSERT_TRUE(BuildStoredZip(entries, archive));
    EXPECT_EQ(archive.size(), StoredZipSize(entries)) << entries.size();
  }
}

TEST(SourceDateEpoch, Parse) {
  for (const char* text : {"0", "1797621999", "000123", "999999999999999999"}) {
    uint64_t seconds = 7;
    EXPECT_TRUE(ParseSourceDateEpoch(text, seconds)) << text;
    EXPECT_EQ(seconds, strtoull(text, nullptr, 10)) << text;
  }
  for (const char* text : {"", "-1", "+1", " 1", "1 ", "1.5", "0x10", "1e9", "1000000000000000000", "now"}) {
    uint64_t seconds = 7;
    EXPECT_FALSE(ParseSourceDateEpoch(text, seconds)) << text;
    EXPECT_EQ(seconds, 7u) << text;
  }
}

}  // namespace
