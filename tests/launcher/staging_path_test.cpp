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
                 const std::wstring& fileName) {
  PathBuffer folder;
  PathBuffer file;
  bool fits = ComposeStagingPaths(temp.c_str(), tempLength, processId, fileName.c_str(), folder, file);
  return {fits, fits ? folder.text : L"", fits ? file.text : L""};
}

Composed Compose(const std::wstring& temp, const wchar_t* processId, const std::wstring& fileName) {
  return Compose(temp, uint32_t(temp.size()), processId, fileName);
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

  // A temporary path that fits but leaves no room for a long installer name.
  EXPECT_FALSE(Compose(L"C:\\" + std::wstring(700, L'x') + L"\\", L"12", std::wstring(400, L'n')).fits);
  EXPECT_TRUE(Compose(L"C:\\" + std::wstring(500, L'x') + L"\\", L"12", std::wstring(400, L'n')).fits);
}

}  // namespace
