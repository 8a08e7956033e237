// Staging and clean-up on the prefix's real temporary folder.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "install/staging.h"
#include "test_window.h"
#include "text/texts.h"

namespace {

const wchar_t PENDING_RENAMES_KEY[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t PENDING_RENAMES_VALUE[] = L"PendingFileRenameOperations";
const wchar_t CHILD_VARIABLE[] = L"TIRVO_STAGING_CHILD";

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, path);
  return path;
}

std::wstring StagingFolderOf(DWORD processId) {
  return TempFolder() + L"Tirvo " + std::to_wstring(processId);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
      else DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

bool IsEmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return empty;
}

std::string ReadAll(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(file, &bytes[0], DWORD(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

void WriteAll(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// What is scheduled for deletion at the next reboot, as the raw multi-string.
std::wstring PendingRenames() {
  wchar_t data[8192] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t) * 2;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, PENDING_RENAMES_KEY, PENDING_RENAMES_VALUE, RRF_RT_REG_MULTI_SZ,
                   nullptr, data, &size) != ERROR_SUCCESS) {
    return L"";
  }
  return std::wstring(data, size / sizeof(wchar_t));
}

void RestorePendingRenames(const std::wstring& saved) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PENDING_RENAMES_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (saved.empty()) {
    RegDeleteValueW(key, PENDING_RENAMES_VALUE);
  } else {
    RegSetValueExW(key, PENDING_RENAMES_VALUE, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(saved.data()),
                   DWORD(saved.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// The reboot list's entries: each a path and what it becomes, empty for a deletion.
using RebootEntries = std::vector<std::pair<std::wstring, std::wstring>>;

RebootEntries ParseRebootEntries(const std::wstring& raw) {
  RebootEntries entries;
  size_t at = 0;
  auto next = [&raw, &at] {
    size_t end = raw.find(L'\0', at);
    if (end == std::wstring::npos) end = raw.size();
    std::wstring text = raw.substr(at, end - at);
    at = end + 1;
    return text;
  };
  while (at < raw.size()) {
    std::wstring path = next();
    if (path.empty()) break;  // the list's terminator
    entries.emplace_back(path, next());
  }
  return entries;
}

std::wstring JoinRebootEntries(const RebootEntries& entries) {
  std::wstring raw;
  for (const auto& entry : entries) raw += entry.first + L'\0' + entry.second + L'\0';
  return raw.empty() ? raw : raw + L'\0';
}

// A deletion at the next reboot, as the system writes it down.
std::pair<std::wstring, std::wstring> RebootDeletion(const std::wstring& path) {
  return {L"\\??\\" + path, L""};
}

class StagingTest : public SplashStandIn {
 protected:
  void SetUp() override {
    SplashStandIn::SetUp();
    // Wine hands out the same process IDs again: a folder of an earlier run may be here.
    folderPath = StagingFolderOf(GetCurrentProcessId());
    RemoveTree(folderPath);
    payload = "MZ" + std::string(3000, '\x90');
    SetImage(L"Installer Tirvo.exe");
    pendingBefore = PendingRenames();
  }
  void TearDown() override {
    RemoveTree(folderPath);
    RestorePendingRenames(pendingBefore);
    SplashStandIn::TearDown();
  }

  void SetImage(const wchar_t* fileName) {
    lstrcpynW(image.fileName, fileName, INSTALLER_NAME_UNITS);
    image.payload = reinterpret_cast<const unsigned char*>(payload.data());
    image.payloadLength = uint32_t(payload.size());
  }

  void Stage() {
    ASSERT_TRUE(StageInstaller(image, folder, file));
    ASSERT_EQ(TakePosted().message, 0u);
  }

  std::wstring folderPath;
  std::string payload;
  InstallerImage image;
  PathBuffer folder;
  PathBuffer file;
  std::wstring pendingBefore;
};

TEST_F(StagingTest, WritesTheInstallerIntoItsOwnFolderInTemp) {
  Stage();
  EXPECT_EQ(std::wstring(folder.text), folderPath);
  EXPECT_EQ(std::wstring(file.text), folderPath + L"\\Installer Tirvo.exe");
  EXPECT_EQ(ReadAll(file.text), payload);
}

TEST_F(StagingTest, ReusesAnEarlierFolderAndReplacesTheFile) {
  ASSERT_TRUE(CreateDirectoryW(folderPath.c_str(), nullptr));
  std::wstring stale = folderPath + L"\\Installer Tirvo.exe";
  WriteAll(stale, std::string(10000, 'o'));
  Stage();
  EXPECT_EQ(ReadAll(stale), payload);
}

TEST_F(StagingTest, FailedWriteRemovesWhatItMadeAndReports) {
  for (bool isFrench : {false, true}) {
    g_launcher.isFrench = isFrench;
    SetImage(L"Install*er.exe");  // a name Windows refuses
    EXPECT_FALSE(StageInstaller(image, folder, file));
    EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
    EXPECT_STREQ(g_launcher.errorText, GetText(TXT_WRITE_FAILED, isFrench));
    EXPECT_FALSE(Exists(folderPath));
    EXPECT_EQ(PendingRenames(), pendingBefore);
  }
}

TEST_F(StagingTest, CleanUpRemovesFileAndFolder) {
  Stage();
  CleanUpStaging(file, folder);
  EXPECT_FALSE(Exists(file.text));
  EXPECT_FALSE(Exists(folderPath));
  EXPECT_EQ(PendingRenames(), pendingBefore);
}

TEST_F(StagingTest, CleanUpOutlastsAFileHeldForASecond) {
  Stage();
  HANDLE held = CreateFileW(file.text, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    Sleep(1000);
    CloseHandle(held);
  });
  DWORD start = GetTickCount();
  CleanUpStaging(file, folder);
  DWORD elapsed = GetTickCount() - start;
  release.join();
  EXPECT_FALSE(Exists(file.text));
  EXPECT_FALSE(Exists(folderPath));
  EXPECT_GE(elapsed, 800u);
  EXPECT_LT(elapsed, 3000u);
  EXPECT_EQ(PendingRenames(), pendingBefore);
}

TEST_F(StagingTest, ExtraFilesKeepTheFolderAndNothingIsScheduled) {
  Stage();
  WriteAll(folderPath + L"\\setup.log", "left by the installer");
  DWORD start = GetTickCount();
  CleanUpStaging(file, folder);
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_FALSE(Exists(file.text));
  EXPECT_TRUE(Exists(folderPath + L"\\setup.log"));
  EXPECT_EQ(PendingRenames(), pendingBefore);
}

TEST_F(StagingTest, FileStillHeldAfterEveryAttemptIsScheduledForReboot) {
  Stage();
  // An earlier run killed under this same process ID left the same two deletions
  // behind: only what this clean-up adds after them counts.
  RebootEntries stale = ParseRebootEntries(pendingBefore);
  stale.push_back(RebootDeletion(file.text));
  stale.push_back(RebootDeletion(folderPath));
  RestorePendingRenames(JoinRebootEntries(stale));
  HANDLE held = CreateFileW(file.text, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DWORD start = GetTickCount();
  CleanUpStaging(file, folder);
  DWORD elapsed = GetTickCount() - start;
  CloseHandle(held);
  EXPECT_GE(elapsed, 4500u);
  EXPECT_LT(elapsed, 8000u);
  RebootEntries now = ParseRebootEntries(PendingRenames());
  ASSERT_GE(now.size(), stale.size());
  EXPECT_EQ(RebootEntries(now.begin(), now.begin() + stale.size()), stale);
  // The file before its folder.
  RebootEntries expected = {RebootDeletion(file.text), RebootDeletion(folderPath)};
  EXPECT_EQ(RebootEntries(now.begin() + stale.size(), now.end()), expected);
}

// Run in a child process whose TMP and TEMP name a path too long for Windows, so
// that GetTempPathW gives no usable answer. It cleans nothing up: the parent looks
// for what it may have left.
using StagingChild = SplashStandIn;

TEST_F(StagingChild, RefusesAnUnusableTemporaryPath) {
  if (GetEnvironmentVariableW(CHILD_VARIABLE, nullptr, 0) == 0) GTEST_SKIP() << "runs as a child only";
  wchar_t temp[PATH_BUFFER_UNITS];
  DWORD tempLength = GetTempPathW(PATH_BUFFER_UNITS, temp);
  ASSERT_TRUE(tempLength == 0 || tempLength >= PATH_BUFFER_UNITS) << tempLength;
  std::string payload = "MZ" + std::string(100, '\x90');
  InstallerImage image;
  lstrcpynW(image.fileName, L"Installer Tirvo.exe", INSTALLER_NAME_UNITS);
  image.payload = reinterpret_cast<const unsigned char*>(payload.data());
  image.payloadLength = uint32_t(payload.size());
  PathBuffer folder;
  PathBuffer file;
  EXPECT_FALSE(StageInstaller(image, folder, file));
  EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
  EXPECT_STREQ(g_launcher.errorText, GetText(TXT_WRITE_FAILED, false));
}

TEST(StagingTemporaryPath, UnusableTemporaryPathWritesNothing) {
  if (GetEnvironmentVariableW(CHILD_VARIABLE, nullptr, 0) != 0) GTEST_SKIP() << "the parent's part";
  std::wstring workFolder = TempFolder() + L"tirvo-staging-child";
  RemoveTree(workFolder);
  ASSERT_TRUE(CreateDirectoryW(workFolder.c_str(), nullptr));

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=StagingChild.RefusesAnUnusableTemporaryPath";
  std::wstring tooLong = L"C:\\" + std::wstring(1100, L't');
  wchar_t savedTmp[MAX_PATH] = L"";
  wchar_t savedTemp[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", tooLong.c_str());
  SetEnvironmentVariableW(L"TEMP", tooLong.c_str());
  SetEnvironmentVariableW(CHILD_VARIABLE, L"1");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  BOOL created = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                workFolder.c_str(), &startup, &child);
  SetEnvironmentVariableW(L"TMP", savedTmp[0] ? savedTmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", savedTemp[0] ? savedTemp : nullptr);
  SetEnvironmentVariableW(CHILD_VARIABLE, nullptr);
  ASSERT_TRUE(created);

  ASSERT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(child.hProcess, &exitCode);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(exitCode, 0u) << "the child's checks failed";
  EXPECT_TRUE(IsEmptyFolder(workFolder)) << "something was written beside the child";
  EXPECT_FALSE(Exists(StagingFolderOf(child.dwProcessId)));
  RemoveTree(workFolder);
}

}  // namespace
