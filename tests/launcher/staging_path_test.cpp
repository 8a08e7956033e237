#include <gtest/gtest.h>

#include <string>

#include "install/staging_path.h"

namespace {

struct Composed {
  bool fits;
  std::wstring folder;
  std::wstring file;
};

Composed Compose(const std::wstring& temp, uint32_t tempLength, const wchar_t* processId,
                 const std::wstring& fileName, uint32_t attempt = 1) {
  PathBuffer folder;
  PathBuffer file;
  bool fits = ComposeStagingPaths(temp.c_str(), tempLength, processId, attempt, fileName.c_str(), folder, file);
  return {fits, fits ? folder.text : L"", fits ? file.text : L""};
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
  EXPECT_FALSE(Compose(L"", 0, L"1", L"a.exe").fits);            // GetTempPathW failed
  EXPECT_FALSE(Compose(L"C:\\T\\", 1024, L"1", L"a.exe").fits);  // needs 1024 with its NUL
  EXPECT_FALSE(Compose(L"C:\\T\\", 5000, L"1", L"a.exe").fits);
}

TEST(StagingPath, StagedFileMustFitWhole) {
  // "Tirvo 12" + "\" + "a.exe" = 14 units after the temporary path.
  std::wstring exact = L"C:\\" + std::wstring(1023 - 14 - 4, L'x') + L"\\";
  Composed c = Compose(exact, L"12", L"a.exe");
  ASSERT_TRUE(c.fits);
  EXPECT_EQ(c.file.size(), 1023u);
  EXPECT_EQ(c.file.substr(c.file.size() - 14), L"Tirvo 12\\a.exe");

  std::wstring oneMore = L"C:\\" + std::wstring(1023 - 14 - 3, L'x') + L"\\";
  EXPECT_FALSE(Compose(oneMore, L"12", L"a.exe").fits);
  // A later name is longer by its number, and must fit whole too.
  EXPECT_FALSE(Compose(exact, L"12", L"a.exe", 2).fits);
  std::wstring roomForTwo = L"C:\\" + std::wstring(1023 - 14 - 4 - 2, L'x') + L"\\";
  EXPECT_EQ(Compose(roomForTwo, L"12", L"a.exe", 2).file.size(), 1023u);
  EXPECT_FALSE(Compose(roomForTwo, L"12", L"a.exe", 10).fits);

  // A temporary path that fits but leaves no room for a long installer name.
  EXPECT_FALSE(Compose(L"C:\\" + std::wstring(700, L'x') + L"\\", L"12", std::wstring(400, L'n')).fits);
  EXPECT_TRUE(Compose(L"C:\\" + std::wstring(500, L'x') + L"\\", L"12", std::wstring(400, L'n')).fits);
}

}  // namespace
