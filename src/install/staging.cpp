#include "install/staging.h"

#include <windows.h>

#include "app/launcher_state.h"
#include "install/report.h"
#include "install/staging_path.h"
#include "package/whole_file.h"
#include "text/texts.h"

namespace {

const int DELETE_ATTEMPTS = 25;
const DWORD DELETE_PAUSE_MS = 200;
const int PROCESS_ID_TEXT_UNITS = 16;

void ReportWriteFailed() { ReportFailure(GetText(TXT_WRITE_FAILED, g_launcher.isFrench)); }

bool FileExists(const PathBuffer& path) { return GetFileAttributesW(path.text) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool StageInstaller(const InstallerImage& image, PathBuffer& folder, PathBuffer& file) {
  wchar_t tempPath[PATH_BUFFER_UNITS];
  DWORD tempLength = GetTempPathW(PATH_BUFFER_UNITS, tempPath);
  wchar_t processIdText[PROCESS_ID_TEXT_UNITS];
  wsprintfW(processIdText, L"%u", GetCurrentProcessId());
  if (!ComposeStagingPaths(tempPath, tempLength, processIdText, image.fileName, folder, file)) {
    ReportWriteFailed();
    return false;
  }

  // An existing folder is reused; any other failure shows up as a failed write.
  CreateDirectoryW(folder.text, nullptr);
  if (WriteWholeFile(file.text, image.payload, image.payloadLength)) return true;

  DeleteFileW(file.text);
  RemoveDirectoryW(folder.text);
  ReportWriteFailed();
  return false;
}

void CleanUpStaging(const PathBuffer& file, const PathBuffer& folder) {
  // The installer's process may keep its own file open for a moment after it ended.
  for (int attempt = 0; attempt < DELETE_ATTEMPTS; ++attempt) {
    if (DeleteFileW(file.text) || !FileExists(file)) break;
    Sleep(DELETE_PAUSE_MS);
  }
  if (RemoveDirectoryW(folder.text)) return;
  if (FileExists(file)) {
    MoveFileExW(file.text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(folder.text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
}
