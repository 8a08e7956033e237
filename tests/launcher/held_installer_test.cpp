// The staged file as the launcher holds it from its writing, through a signed
// launcher's verification, to the launch: closed to writers and to deletion, open to
// the shell that starts it, and let go once the installer's process exists. A real
// file in the prefix's temporary folder and the end-to-end tests' real installer.
#include <string>

#include "install/launch.h"
#include "install/staging.h"
#include "installer_control.h"
#include "test_window.h"

namespace {

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, path);
  return path;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

using HeldInstaller = SplashStandIn;

TEST_F(HeldInstaller, RefusesWritingAndDeletionYetStartsThroughTheShell) {
  wchar_t installer[MAX_PATH] = L"";
  ASSERT_NE(GetEnvironmentVariableW(L"TIRVO_TEST_INSTALLER", installer, MAX_PATH), 0u);
  std::wstring folder = TempFolder() + L"Tirvo held";
  std::wstring file = folder + L"\\Installer Tirvo.exe";
  std::wstring other = folder + L"-other.exe";
  std::wstring record = folder + L"-record.txt";
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(installer, file.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(installer, other.c_str(), FALSE));
  DeleteFileW(record.c_str());
  PathBuffer filePath, folderPath;
  lstrcpynW(filePath.text, file.c_str(), PATH_BUFFER_UNITS);
  lstrcpynW(folderPath.text, folder.c_str(), PATH_BUFFER_UNITS);

  HANDLE held;
  ASSERT_TRUE(HoldStagedFile(filePath, held));
  const DWORD everyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Attempt {
    const char* what;
    DWORD access;
    DWORD disposition;
  };
  const Attempt attempts[] = {
      {"open for writing", GENERIC_WRITE, OPEN_EXISTING},
      {"truncate", GENERIC_WRITE, TRUNCATE_EXISTING},
      {"replace", GENERIC_WRITE, CREATE_ALWAYS},
      {"open for deletion", DELETE, OPEN_EXISTING},
  };
  for (const Attempt& attempt : attempts) {
    HANDLE opened = CreateFileW(file.c_str(), attempt.access, everyShare, nullptr, attempt.disposition, 0, nullptr);
    EXPECT_EQ(opened, INVALID_HANDLE_VALUE) << attempt.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << attempt.what;
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
  }
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  EXPECT_FALSE(MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));

  SetEnvironmentVariableW(E2E_RECORD, record.c_str());
  LaunchResult result = LaunchInstaller(g_launcher.window, filePath, folderPath, held);
  EXPECT_EQ(held, nullptr);
  SetEnvironmentVariableW(E2E_RECORD, nullptr);
  EXPECT_TRUE(result.started);
  EXPECT_EQ(TakePosted().message, WMU_INSTALLER_STARTED);
  EXPECT_TRUE(Exists(record)) << "the held installer did not run";
  // Let go with the launch: the clean-up can delete it at its first attempt.
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  RemoveDirectoryW(folder.c_str());
  DeleteFileW(other.c_str());
  DeleteFileW(record.c_str());
}

}  // namespace
