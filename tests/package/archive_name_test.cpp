/*
 * Runs ArchiveNameFromFolder over a table of folder paths and compares its answer, and on a yes
 * the name it stores, with what the row expects. The rows sit at the edges of the accepted form:
 * letter case, the digits after Temp, the underscore, the shortest length and the last path
 * component.
 */
#include <gtest/gtest.h>

#include <string>

#include "package/locate_package.h"

namespace {

struct FolderCase {
  const wchar_t* folder;
  const wchar_t* archiveName;  // null: the folder is not a zip's
};

TEST(ArchiveNameFromFolder, RecognisesTheShellsZipFolder) {
  const FolderCase cases[] = {
      {L"C:\\Users\\u\\AppData\\Local\\Temp\\Temp1_Setup.zip", L"Setup.zip"},
      {L"C:\\Temp\\TEMP2_My_Setup.ZIP", L"My_Setup.ZIP"},
      {L"C:\\x\\Temp_a.zip", L"a.zip"},           // 10 units
      {L"tEmP9_Setup.zIp", L"Setup.zIp"},         // no backslash: the whole folder
      {L"C:\\x\\Temp_.zip", nullptr},             // 9 units
      {L"C:\\x\\Temp1Setup.zip", nullptr},        // no underscore
      {L"C:\\x\\Tmp12_Setup.zip", nullptr},
      {L"C:\\x\\Temp1_Setup.zap", nullptr},
      {L"C:\\Temp1_Setup.zip\\inner", nullptr},   // only the last component counts
      {L"C:\\x\\", nullptr},
      {L"", nullptr},
  };
  for (const FolderCase& c : cases) {
    PathBuffer name;
    // A known text beforehand, so that a yes which stores no name fails the comparison below.
    CopyPath(name, L"untouched");
    bool passes = ArchiveNameFromFolder(c.folder, name);
    EXPECT_EQ(passes, c.archiveName != nullptr) << std::wstring(c.folder).size();
    if (c.archiveName != nullptr && passes) {
      EXPECT_EQ(std::wstring(name.text), std::wstring(c.archiveName));
    }
  }
}

}  // namespace
