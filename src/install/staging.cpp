#include "install/staging.h"

#include "app/launcher_state.h"
#include "install/private_folder.h"
#include "install/report.h"
#include "install/staging_path.h"
#include "package/whole_file.h"
#include "text/texts.h"

namespace {

const int DELETE_ATTEMPTS = 25;
const DWORD DELETE_PAUSE_MS = 200;
const int PROCESS_ID_TEXT_UNITS = 16;

typedef DWORD(WINAPI* TempPathFunction)(DWORD, LPWSTR);

void ReportWriteFailed() { ReportFailure(GetText(TXT_WRITE_FAILED, g_launcher.isFrench)); }

bool FileExists(const PathBuffer& path) { return GetFileAttributesW(path.text) != INVALID_FILE_ATTRIBUTES; }

void LetGo(HANDLE& held) {
  if (held != nullptr) CloseHandle(held);
  held = nullptr;
}

// GetTempPathW's answer, or where kernel32 has it GetTempPath2W's: for SYSTEM, as
// under deployment tools, that is the administrators-only SystemTemp rather than
// C:\Windows\Temp, where every user may make folders. Wine 8 lacks it.
DWORD ReadTemporaryPath(wchar_t (&path)[PATH_BUFFER_UNITS]) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  TempPathFunction tempPath2 = kernel32 == nullptr ? nullptr
      : reinterpret_cast<TempPathFunction>(reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTempPath2W")));
  return tempPath2 != nullptr ? tempPath2(PATH_BUFFER_UNITS, path) : GetTempPathW(PATH_BUFFER_UNITS, path);
}

// Makes the first free name of the staging folder and holds it. False: no name was
// free, a folder could not be made, or the paths would be too long (the text to
// report is then TXT_PATH_TOO_LONG rather than TXT_WRITE_FAILED); nothing is left
// behind.
bool MakeStagingFolder(const InstallerImage& image, StagedInstaller& staged, TextId& failure) {
  wchar_t tempPath[PATH_BUFFER_UNITS];
  DWORD tempLength = ReadTemporaryPath(tempPath);
  wchar_t processIdText[PROCESS_ID_TEXT_UNITS];
  wsprintfW(processIdText, L"%u", GetCurrentProcessId());
  failure = TXT_WRITE_FAILED;
  // Whoever made a name first would decide what lies beside the installer and who
  // may change it: a name that exists is left alone, whatever it is.
  for (uint32_t attempt = 1;; ++attempt) {
    StagingPathResult composed =
        ComposeStagingPaths(tempPath, tempLength, processIdText, attempt, image.fileName, staged.folder, staged.file);
    if (composed == STAGING_PATH_TOO_LONG) failure = TXT_PATH_TOO_LONG;
    if (composed != STAGING_PATH_OK) return false;
    PrivateFolderResult made = MakePrivateFolder(staged.folder.text, staged.heldFolder);
    if (made == PRIVATE_FOLDER_MADE) return true;
    if (made == PRIVATE_FOLDER_FAILED) return false;
  }
}

}  // namespace

bool HoldStagedFile(const PathBuffer& file, HANDLE& held) {
  held = CreateFileW(file.text, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != INVALID_HANDLE_VALUE) return true;
  held = nullptr;
  return false;
}

bool StageInstaller(const InstallerImage& image, StagedInstaller& staged) {
  staged.heldFolder = nullptr;
  staged.heldFile = nullptr;
  TextId failure;
  if (!MakeStagingFolder(image, staged, failure)) {
    ReportFailure(GetText(failure, g_launcher.isFrench));
    return false;
  }
  // The folder is new, so the name is free unless someone put a file or a hard link
  // there after its making: that is refused and left alone, never written through.
  // Held from the moment it is written, so that what the shell starts is what was
  // written and checked, signed launcher or not.
  if (WriteNewWholeFile(staged.file.text, image.payload, image.payloadLength)) {
    if (HoldStagedFile(staged.file, staged.heldFile)) return true;
    DeleteFileW(staged.file.text);
  }
  LetGo(staged.heldFolder);
  RemoveDirectoryW(staged.folder.text);
  ReportWriteFailed();
  return false;
}

void CleanUpStaging(StagedInstaller& staged) {
  LetGo(staged.heldFile);
  // The installer's process may keep its own file open for a moment after it ended.
  for (int attempt = 0; attempt < DELETE_ATTEMPTS; ++attempt) {
    if (DeleteFileW(staged.file.text) || !FileExists(staged.file)) break;
    Sleep(DELETE_PAUSE_MS);
  }
  // Held, the folder cannot be removed.
  LetGo(staged.heldFolder);
  if (RemoveDirectoryW(staged.folder.text)) return;
  if (FileExists(staged.file)) {
    MoveFileExW(staged.file.text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(staged.folder.text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
}
