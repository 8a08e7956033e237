// Staging and clean-up on the prefix's real temporary folder.
#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "install/private_folder.h"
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

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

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

// Where Wine keeps a Windows path on the Unix side; empty when it cannot tell.
std::string UnixPath(const std::wstring& path) {
  typedef char*(CDECL * UnixFileName)(const wchar_t*);
  UnixFileName toUnix = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unix = toUnix ? toUnix(path.c_str()) : nullptr;
  std::string text = unix ? unix : "";
  if (unix) HeapFree(GetProcessHeap(), 0, unix);
  return text;
}

// Wine 8 makes and removes no symbolic link of its own (CreateSymbolicLinkW does
// nothing, a link is neither a file nor a folder to DeleteFileW and
// RemoveDirectoryW), but it starts Unix programs, and shows a Unix link as a reparse
// point.
bool RunUnixCommand(const std::string& command) {
  std::wstring wide(command.begin(), command.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) return false;
  WaitForSingleObject(child.hProcess, 10000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return true;
}

bool IsLink(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The Unix side may finish after the Windows side has seen the child end.
bool WaitFor(bool wanted, const std::wstring& link) {
  for (int wait = 0; wait < 100 && IsLink(link) != wanted; ++wait) Sleep(20);
  return IsLink(link) == wanted;
}

bool MakeUnixLink(const std::wstring& target, const std::wstring& link) {
  return RunUnixCommand("Z:\\bin\\ln -sT \"" + UnixPath(target) + "\" \"" + UnixPath(link) + "\"") &&
         WaitFor(true, link);
}

bool RemoveUnixLink(const std::wstring& link) {
  return RunUnixCommand("Z:\\bin\\rm \"" + UnixPath(link) + "\"") && WaitFor(false, link);
}

// The runner is linked with --wrap=__imp_CreateDirectoryW: a test may name one
// folder and what is done to it right after it is made, as by someone racing the
// launcher between the folder's making and its use.
std::wstring raceName;
std::function<bool(const std::wstring&)> raceAction;
bool raceRun = false;

typedef BOOL(WINAPI* CreateDirectoryFunction)(LPCWSTR, LPSECURITY_ATTRIBUTES);

}  // namespace

extern "C" CreateDirectoryFunction __real___imp_CreateDirectoryW;

namespace {

BOOL WINAPI CreateDirectoryThenRace(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
  if (!__real___imp_CreateDirectoryW(path, attributes)) return FALSE;
  if (!raceName.empty() && raceName == path) {
    raceName.clear();
    raceRun = raceAction(path);
  }
  return TRUE;
}

}  // namespace

extern "C" {
CreateDirectoryFunction __wrap___imp_CreateDirectoryW = CreateDirectoryThenRace;
}

namespace {

class StagingTest : public SplashStandIn {
 protected:
  void SetUp() override {
    SplashStandIn::SetUp();
    // Wine hands out the same process IDs again: a folder of an earlier run may be here.
    folderPath = StagingFolderOf(GetCurrentProcessId());
    RemoveStagingFolders();
    staged.heldFolder = nullptr;
    staged.heldFile = nullptr;
    payload = "MZ" + std::string(3000, '\x90');
    SetImage(L"Installer Tirvo.exe");
    pendingBefore = PendingRenames();
  }
  void TearDown() override {
    // A test that ends before the clean-up leaves the folder held.
    if (staged.heldFile) CloseHandle(staged.heldFile);
    if (staged.heldFolder) CloseHandle(staged.heldFolder);
    RemoveStagingFolders();
    RestorePendingRenames(pendingBefore);
    SplashStandIn::TearDown();
  }

  // "Tirvo <pid>" and every later name of it, "Tirvo <pid>-2" and on.
  void RemoveStagingFolders() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folderPath + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::wstring name = folderPath.substr(folderPath.rfind(L'\\') + 1);
    do {
      std::wstring rest = std::wstring(found.cFileName).substr(name.size());
      bool later = rest.size() > 1 && rest[0] == L'-' && rest.find_first_not_of(L"0123456789", 1) == std::wstring::npos;
      if (!rest.empty() && !later) continue;
      std::wstring path = TempFolder() + found.cFileName;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveUnixLink(path);
      } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }

  void SetImage(const wchar_t* fileName) {
    lstrcpynW(image.fileName, fileName, INSTALLER_NAME_UNITS);
    image.payload = reinterpret_cast<const unsigned char*>(payload.data());
    image.payloadLength = uint32_t(payload.size());
  }

  void Stage() {
    ASSERT_TRUE(StageInstaller(image, staged));
    ASSERT_EQ(TakePosted().message, 0u);
  }

  std::wstring folderPath;
  std::string payload;
  InstallerImage image;
  StagedInstaller staged;
  PathBuffer& folder = staged.folder;
  PathBuffer& file = staged.file;
  std::wstring pendingBefore;
};

TEST_F(StagingTest, WritesTheInstallerIntoItsOwnFolderInTemp) {
  Stage();
  EXPECT_EQ(std::wstring(folder.text), folderPath);
  EXPECT_EQ(std::wstring(file.text), folderPath + L"\\Installer Tirvo.exe");
  EXPECT_EQ(ReadAll(file.text), payload);
}

// Whoever made the name first would decide what lies beside the installer: a name
// that exists, as a folder, a file or a link, is never used, and is left as it was.
TEST_F(StagingTest, NamesThatExistAreLeftAsTheyWereAndTheNextIsMade) {
  ASSERT_TRUE(CreateDirectoryW(folderPath.c_str(), nullptr));
  std::wstring planted = folderPath + L"\\version.dll";
  WriteAll(planted, "planted");
  WriteAll(folderPath + L"-2", "a file at the name");
  std::wstring third = folderPath + L"-3";
  RemoveTree(third);
  ASSERT_TRUE(CreateDirectoryW(third.c_str(), nullptr));
  Stage();
  EXPECT_EQ(std::wstring(folder.text), folderPath + L"-4");
  EXPECT_EQ(ReadAll(file.text), payload);
  CleanUpStaging(staged);
  EXPECT_FALSE(Exists(folderPath + L"-4"));
  EXPECT_EQ(ReadAll(planted), "planted");
  EXPECT_EQ(ReadAll(folderPath + L"-2"), "a file at the name");
  EXPECT_TRUE(IsEmptyFolder(third) && Exists(third));
  DeleteFileW((folderPath + L"-2").c_str());
  RemoveTree(third);
}

// Every name taken: the run ends as a failed write, and nothing is touched.
TEST_F(StagingTest, NoFreeNameIsAFailedWrite) {
  std::vector<std::wstring> names = {folderPath};
  for (int n = 2; n <= 100; ++n) names.push_back(folderPath + L"-" + std::to_wstring(n));
  for (const std::wstring& name : names) ASSERT_TRUE(CreateDirectoryW(name.c_str(), nullptr));
  std::wstring next = folderPath + L"-101";
  RemoveTree(next);
  EXPECT_FALSE(StageInstaller(image, staged));
  EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
  EXPECT_STREQ(g_launcher.errorText, GetText(TXT_WRITE_FAILED, false));
  EXPECT_FALSE(Exists(next));
  for (const std::wstring& name : names) {
    EXPECT_TRUE(IsEmptyFolder(name) && Exists(name)) << Narrow(name);
    RemoveDirectoryW(name.c_str());
  }
}

// A link at the name would lead the installer into a folder of someone else's
// choosing (under C:\Windows\Temp, as an administrator).
TEST_F(StagingTest, UnixLinkAtTheNameIsNotFollowed) {
  std::wstring elsewhere = TempFolder() + L"tirvo-link-target";
  RemoveTree(elsewhere);
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(MakeUnixLink(elsewhere, folderPath)) << "no link could be made at " << Narrow(folderPath);
  Stage();
  EXPECT_EQ(std::wstring(folder.text), folderPath + L"-2");
  EXPECT_TRUE(IsEmptyFolder(elsewhere));
  CleanUpStaging(staged);
  EXPECT_TRUE(IsLink(folderPath)) << "the link was changed";
  EXPECT_TRUE(IsEmptyFolder(elsewhere));
  EXPECT_TRUE(RemoveUnixLink(folderPath));
  RemoveTree(elsewhere);
}

// Nothing reaches the moment between the folder's making and its opening but a
// link put there from inside CreateDirectoryW.
TEST_F(StagingTest, UnixLinkPutAtTheNameAsItIsMadeIsNotUsed) {
  std::wstring elsewhere = TempFolder() + L"tirvo-link-target";
  RemoveTree(elsewhere);
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  raceName = folderPath;
  raceAction = [&elsewhere](const std::wstring& made) {
    return RemoveDirectoryW(made.c_str()) && MakeUnixLink(elsewhere, made);
  };
  raceRun = false;
  Stage();
  ASSERT_TRUE(raceRun) << "no link could be put at " << Narrow(folderPath);
  EXPECT_EQ(std::wstring(folder.text), folderPath + L"-2");
  EXPECT_TRUE(IsEmptyFolder(elsewhere));
  CleanUpStaging(staged);
  EXPECT_TRUE(IsLink(folderPath)) << "the link was changed";
  EXPECT_TRUE(IsEmptyFolder(elsewhere) && Exists(elsewhere));
  EXPECT_TRUE(RemoveUnixLink(folderPath));
  RemoveTree(elsewhere);
}

// The name is free in a folder just made, unless someone put a file there first, or
// a hard link to one of theirs: staging fails rather than write through it, and
// leaves what it found as it was.
TEST_F(StagingTest, AFileAtTheInstallersNameIsNotWrittenThrough) {
  std::wstring outside = TempFolder() + L"tirvo-planted-target";
  const std::wstring installer = folderPath + L"\\Installer Tirvo.exe";
  struct Plant {
    const char* what;
    std::function<bool()> put;
    std::wstring kept;  // the file whose bytes must stay "planted"
  };
  const Plant plants[] = {
      {"a file", [&installer] { WriteAll(installer, "planted"); return true; }, installer},
      {"a hard link", [&] { return CreateHardLinkW(installer.c_str(), outside.c_str(), nullptr) != 0; }, outside},
  };
  for (const Plant& plant : plants) {
    WriteAll(outside, "planted");
    raceName = folderPath;
    raceAction = [&plant](const std::wstring&) { return plant.put(); };
    raceRun = false;
    EXPECT_FALSE(StageInstaller(image, staged)) << plant.what;
    ASSERT_TRUE(raceRun) << "could not put " << plant.what << " in the folder";
    EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR) << plant.what;
    EXPECT_STREQ(g_launcher.errorText, GetText(TXT_WRITE_FAILED, false)) << plant.what;
    // Compared whole rather than printed: a written-through file holds the payload.
    EXPECT_TRUE(ReadAll(plant.kept) == "planted") << plant.what << " was written through";
    EXPECT_TRUE(ReadAll(installer) == "planted") << plant.what << " was replaced";
    EXPECT_EQ(staged.heldFolder, nullptr) << plant.what;
    EXPECT_EQ(staged.heldFile, nullptr) << plant.what;
    EXPECT_EQ(PendingRenames(), pendingBefore) << plant.what;
    // Only what was found stays: the folder keeps it, and nothing else.
    DeleteFileW(installer.c_str());
    EXPECT_TRUE(IsEmptyFolder(folderPath)) << plant.what;
    RemoveStagingFolders();
  }
  DeleteFileW(outside.c_str());
}

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring copy = text;
  LocalFree(text);
  return copy;
}

std::wstring CurrentUserSid() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  BYTE buffer[256];
  DWORD needed = 0;
  BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &needed);
  CloseHandle(token);
  return read ? SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : L"";
}

// Only the user, SYSTEM and Administrators may touch the folder, and nothing of the
// temporary folder's own entries (a default folder reads back granting Everyone).
// Wine may merge the Administrators entry into the user's and does not return the
// protected flag.
TEST_F(StagingTest, FolderGrantsOnlyTheUserSystemAndAdministrators) {
  Stage();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(folder.text, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            DWORD(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "no DACL: everyone has full control";
  const std::wstring user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  bool userGranted = false;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(dacl, index, reinterpret_cast<void**>(&header)));
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << index;
    EXPECT_EQ(header->AceFlags & INHERITED_ACE, 0) << "entry " << index << " is inherited";
    ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    std::wstring sid = SidText(&ace->SidStart);
    EXPECT_TRUE(sid == user || sid == L"S-1-5-18" || sid == L"S-1-5-32-544") << "granted to " << Narrow(sid);
    if (sid == user) {
      userGranted = true;
      EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, DWORD(FILE_ALL_ACCESS));
    }
  }
  EXPECT_TRUE(userGranted) << "the user cannot use the folder";
  LocalFree(descriptor);

  // What Wine does not keep on disk, in the descriptor the folder is made with:
  // protected, and each entry full control inherited by all below.
  PrivateSecurity security;
  ASSERT_TRUE(MakePrivateSecurity(security));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(&security.descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the temporary folder's entries flow in";
  BOOL present = FALSE, defaulted = TRUE;
  PACL built = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&security.descriptor, &present, &built, &defaulted));
  ASSERT_TRUE(present && built != nullptr);
  std::vector<std::wstring> grantees;
  for (DWORD index = 0; index < built->AceCount; ++index) {
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(built, index, reinterpret_cast<void**>(&header)));
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << index;
    EXPECT_EQ(header->AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "entry " << index;
    ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    EXPECT_EQ(ace->Mask, DWORD(FILE_ALL_ACCESS)) << "entry " << index;
    grantees.push_back(SidText(&ace->SidStart));
  }
  EXPECT_EQ(grantees, (std::vector<std::wstring>{user, L"S-1-5-18", L"S-1-5-32-544"}));
}

// Held from its making to the clean-up, the folder cannot be renamed or removed, so
// that nothing else can be put at its path; the staged file, held too until the
// launch, cannot be deleted: signed launcher or not.
TEST_F(StagingTest, FolderAndFileAreHeldUntilTheCleanUp) {
  Stage();
  std::wstring moved = folderPath + L"-moved";
  RemoveTree(moved);
  EXPECT_FALSE(DeleteFileW(file.text));
  EXPECT_FALSE(MoveFileW(folder.text, moved.c_str()));
  EXPECT_EQ(ReadAll(file.text), payload);
  // As after the launch: the file is let go, the folder is not.
  CloseHandle(staged.heldFile);
  staged.heldFile = nullptr;
  EXPECT_FALSE(MoveFileW(folder.text, moved.c_str())) << "renamed once the file was let go";
  EXPECT_TRUE(DeleteFileW(file.text));
  EXPECT_FALSE(RemoveDirectoryW(folder.text)) << "removed while held";
  CleanUpStaging(staged);
  EXPECT_FALSE(Exists(folderPath));
  EXPECT_FALSE(Exists(moved));
  EXPECT_EQ(staged.heldFolder, nullptr);
  RemoveTree(moved);
}

TEST_F(StagingTest, FailedWriteRemovesWhatItMadeAndReports) {
  for (bool isFrench : {false, true}) {
    g_launcher.isFrench = isFrench;
    SetImage(L"Install*er.exe");  // a name Windows refuses
    EXPECT_FALSE(StageInstaller(image, staged));
    EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
    EXPECT_STREQ(g_launcher.errorText, GetText(TXT_WRITE_FAILED, isFrench));
    EXPECT_FALSE(Exists(folderPath));
    EXPECT_EQ(PendingRenames(), pendingBefore);
  }
}

// A name that passes MAX_PATH below this temporary folder: the box says so, and
// nothing is made.
TEST_F(StagingTest, PathTooLongIsSaidSo) {
  for (bool isFrench : {false, true}) {
    g_launcher.isFrench = isFrench;
    std::wstring name = std::wstring(251, L'n') + L".exe";
    SetImage(name.c_str());
    EXPECT_FALSE(StageInstaller(image, staged));
    EXPECT_EQ(TakePosted().message, WMU_SHOW_ERROR);
    EXPECT_STREQ(g_launcher.errorText, GetText(TXT_PATH_TOO_LONG, isFrench));
    EXPECT_FALSE(Exists(folderPath));
  }
}

TEST_F(StagingTest, CleanUpRemovesFileAndFolder) {
  Stage();
  CleanUpStaging(staged);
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
  CleanUpStaging(staged);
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
  CleanUpStaging(staged);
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
  CleanUpStaging(staged);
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
  StagedInstaller staged;
  EXPECT_FALSE(StageInstaller(image, staged));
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
