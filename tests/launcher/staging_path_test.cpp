#include <gtest/gtest.h>

#include <string>

#include "install/staging_path.h"

namespace {

struct Composed {
  StagingPathResult result;
  bool fits;
  std::wstring folder;
  std::wstring file;
};

Composed Compose(const std::wstring& temp, uint32_t tempLength, const wchar_t* processId,
                 const std::wstring& fileName, uint32_t attempt = 1) {
  PathBuffer folder;
  PathBuffer file;
  StagingPathResult result =
      ComposeStagingPaths(temp.c_str(), tempLength, processId, attempt, fileName.c_str(), folder, file);
  bool fits = result == STAGING_PATH_OK;
  return {result, fits, fits ? folder.text : L"", fits ? file.text : L""};
}

Composed Compose(const std::wstring& temp, const wchar_t* processId, const std::wstring& fileName,
                 uint32_t attempt = 1) {
  return Compose(temp, uint32_t(temp.size()), processId, fileName, attempt);
}

TEST(StagingPath, FolderFollowsTheTemporaryPathDirectly) {
  Composed c = Compose(L"C:\\Temp\\", L"4812", L"Installer Tirvo.exe");
  ASSERT_TRUE(c.fits);
  EXPECT_EQ(c.folder, L"C:\\Temp\\Tirvo 4812");
  EXPECT_EQ(c.file, L"C:\\Temp\\Tirvo 4812\\Installer Tirvo.exe");

  c = Compose(L"C:\\users\\root\\Temp\\", L"4294967295", L"a.exe");
  ASSERT_TRUE(c.fits);
  EXPECT_EQ(c.file, L"C:\\users\\root\\Temp\\Tirvo 4294967295\\a.exe");
}

// A name that exists is never used: the next is tried, up to a bound.
TEST(StagingPath, LaterNamesCarryTheirNumberUpToTheBound) {
  struct Case {
    uint32_t attempt;
    const wchar_t* folder;  // null: no name
  };
  const Case cases[] = {
      {0, nullptr},
      {1, L"C:\\Temp\\Tirvo 4812"},
      {2, L"C:\\Temp\\Tirvo 4812-2"},
      {3, L"C:\\Temp\\Tirvo 4812-3"},
      {10, L"C:\\Temp\\Tirvo 4812-10"},
      {99, L"C:\\Temp\\Tirvo 4812-99"},
      {STAGING_FOLDER_NAMES, L"C:\\Temp\\Tirvo 4812-100"},
      {STAGING_FOLDER_NAMES + 1, nullptr},
      {0xFFFFFFFFu, nullptr},
  };
  for (const Case& c : cases) {
    Composed composed = Compose(L"C:\\Temp\\", L"4812", L"a.exe", c.attempt);
    EXPECT_EQ(composed.fits, c.folder != nullptr) << c.attempt;
    if (!composed.fits || !c.folder) continue;
    EXPECT_EQ(composed.folder, c.folder) << c.attempt;
    EXPECT_EQ(composed.file, std::wstring(c.folder) + L"\\a.exe") << c.attempt;
  }
}

TEST(StagingPath, MissingOrTooLongTemporaryPathIsRefused) {
  EXPECT_EQ(Compose(L"", 0, L"1", L"a.exe").result, STAGING_PATH_NO_NAME);            // GetTempPathW failed
  EXPECT_EQ(Compose(L"C:\\T\\", 1024, L"1", L"a.exe").result, STAGING_PATH_TOO_LONG);  // needs 1024 with its NUL
  EXPECT_EQ(Compose(L"C:\\T\\", 5000, L"1", L"a.exe").result, STAGING_PATH_TOO_LONG);
  EXPECT_EQ(Compose(L"C:\\T\\", L"1", L"a.exe", STAGING_FOLDER_NAMES + 1).result, STAGING_PATH_NO_NAME);
}

// The shell starts no program whose path passes MAX_PATH, and CreateDirectoryW
// makes no folder that leaves less than 12 units of it for a file name.
TEST(StagingPath, StagedFileMustFitWithinMaxPath) {
  // "Tirvo 12" + "\" + "Installer.exe" = 22 units after the temporary path.
  const std::wstring name = L"Installer.exe";
  std::wstring exact = L"C:\\" + std::wstring(259 - 22 - 4, L'x') + L"\\";
  Composed c = Compose(exact, L"12", name);
  ASSERT_TRUE(c.fits);
  EXPECT_EQ(c.file.size(), 259u);
  EXPECT_EQ(c.file.substr(c.file.size() - 22), L"Tirvo 12\\Installer.exe");

  std::wstring oneMore = L"C:\\" + std::wstring(259 - 22 - 3, L'x') + L"\\";
  EXPECT_EQ(Compose(oneMore, L"12", name).result, STAGING_PATH_TOO_LONG);
  // A later name is longer by its number, and must fit whole too.
  EXPECT_EQ(Compose(exact, L"12", name, 2).result, STAGING_PATH_TOO_LONG);
  std::wstring roomForTwo = L"C:\\" + std::wstring(259 - 22 - 4 - 2, L'x') + L"\\";
  EXPECT_EQ(Compose(roomForTwo, L"12", name, 2).file.size(), 259u);
  EXPECT_EQ(Compose(roomForTwo, L"12", name, 10).result, STAGING_PATH_TOO_LONG);

  // The folder alone: at most 247 units, "Tirvo 12" the last 8 of them.
  std::wstring folderAtBound = L"C:\\" + std::wstring(247 - 8 - 4, L'x') + L"\\";
  EXPECT_EQ(Compose(folderAtBound, L"12", L"a").folder.size(), 247u);
  std::wstring folderPastBound = L"C:\\" + std::wstring(247 - 8 - 3, L'x') + L"\\";
  EXPECT_EQ(Compose(folderPastBound, L"12", L"a").result, STAGING_PATH_TOO_LONG);

  // An installer name of the 255 units Windows allows fits under no temporary path.
  EXPECT_EQ(Compose(L"C:\\T\\", L"12", std::wstring(251, L'n') + L".exe").result, STAGING_PATH_TOO_LONG);
}

// The longest name pack and dist let through fits in the longest staging folder
// below the temporary folder of a user with a long name.
TEST(StagingPath, LongestInstallerNameFitsUnderARealisticTemporaryPath) {
  EXPECT_EQ(INSTALLER_NAME_MAX_UNITS, 145u);
  std::wstring temp = L"C:\\Users\\" + std::wstring(64, L'u') + L"\\AppData\\Local\\Temp\\";
  ASSERT_EQ(temp.size(), REALISTIC_TEMP_PATH_UNITS);
  std::wstring longest = std::wstring(INSTALLER_NAME_MAX_UNITS - 4, L'n') + L".exe";
  Composed c = Compose(temp, L"4294967295", longest, STAGING_FOLDER_NAMES);
  ASSERT_TRUE(c.fits);
  EXPECT_EQ(c.file.size(), STAGED_FILE_MAX_UNITS);
  EXPECT_EQ(Compose(temp, L"4294967295", L"n" + longest, STAGING_FOLDER_NAMES).result, STAGING_PATH_TOO_LONG);
}

}  // namespace
