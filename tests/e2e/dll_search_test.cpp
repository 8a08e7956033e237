// The real launcher run beside, and from a current folder full of, DLLs planted
// under system DLLs' names: none of them may ever load into it. And a system DLL
// that cannot be loaded at all ends the run with the start-up box, not a crash.
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "installer_control.h"
#include "launcher_driver.h"
#include "text/texts.h"

namespace {

std::wstring g_plantedDll;  // the test DLL, from --planted=
std::wstring g_probe;       // dll_search_probe, from --probe=

// Names Windows programs commonly load, from System32 or through the shell, imaging,
// theming and COM; each gets a copy of the planted DLL.
const wchar_t* const PLANTED_NAMES[] = {
    L"version", L"propsys", L"uxtheme", L"dwmapi", L"cryptbase", L"profapi",
    L"windows.storage", L"gdiplus", L"windowscodecs", L"shcore", L"userenv", L"secur32",
    L"sspicli", L"wininet", L"winmm", L"dbghelp", L"msimg32", L"textshaping", L"urlmon",
    L"ntmarta", L"msi", L"cryptsp", L"bcrypt", L"wtsapi32", L"oleacc", L"comctl32",
    L"apphelp", L"netapi32", L"mpr", L"iertutil", L"linkinfo", L"clbcatq", L"kernel.appcore",
    L"wintypes", L"msctf"};

const wchar_t PLANTED_LOG[] = L"TIRVO_PLANTED_LOG";

class DllSearch : public testing::Test {
 protected:
  void SetUp() override {
    ClearStagingFolders();
    static int runs = 0;
    folder_ = MakeScenarioFolder(L"dll-search-" + std::to_wstring(++runs), true);
    launcher_ = folder_ + L"\\TirvoSetup.exe";
    log_ = folder_ + L"-planted.log";
    DeleteFileW(log_.c_str());
  }

  void TearDown() override {
    ClearStagingFolders();
    RemoveTree(log_);
  }

  static void Plant(const std::wstring& folder) {
    for (const wchar_t* name : PLANTED_NAMES) {
      std::wstring copy = folder + L"\\" + name + L".dll";
      ASSERT_TRUE(CopyFileW(g_plantedDll.c_str(), copy.c_str(), FALSE)) << Narrow(copy);
    }
  }

  RunResult Run(std::vector<std::pair<std::wstring, std::wstring>> environment = {},
                const std::wstring& workingFolder = L"") {
    RunOptions options;
    options.launcher = launcher_;
    options.environment = environment;
    options.environment.emplace_back(PLANTED_LOG, log_);
    options.environment.emplace_back(E2E_RECORD, folder_ + L"\\installer-record.txt");
    options.workingFolder = workingFolder;
    RunResult result = RunLauncher(options);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.ended) << "the launcher did not end within " << options.timeoutMs << " ms";
    EXPECT_EQ(0u, result.exitCode);
    return result;
  }

  // Every planted DLL that the log says was loaded into the launcher.
  std::vector<std::string> PlantedInLauncher() const {
    std::vector<std::string> loaded;
    FILE* file = _wfopen(log_.c_str(), L"rb");
    if (!file) return loaded;
    std::string launcher = Narrow(launcher_);
    char line[4096];
    while (fgets(line, sizeof line, file)) {
      char* host = strchr(line, '\t');
      if (!host) continue;
      *host++ = '\0';
      host[strcspn(host, "\r\n")] = '\0';
      if (_stricmp(host, launcher.c_str()) == 0) loaded.push_back(line);
    }
    fclose(file);
    return loaded;
  }

  void ExpectNothingPlantedLoaded() const {
    for (const std::string& dll : PlantedInLauncher()) ADD_FAILURE() << "loaded into the launcher: " << dll;
  }

  bool InstallerRan() const { return FileExists(folder_ + L"\\installer-record.txt"); }

  std::wstring folder_;
  std::wstring launcher_;
  std::wstring log_;
};

// The installer's window shows at once and stays while the hand-off is watched
// (hiding the splash stalls Wine for about 2 s).
const std::vector<std::pair<std::wstring, std::wstring>> INSTALLER_WITH_WINDOW = {
    {E2E_WINDOW, L"now"}, {E2E_RUN_MS, L"2200"}};

void ExpectHandedOff(const RunResult& result) {
  for (const WarningBox& box : result.boxes) ADD_FAILURE() << "unexpected box: " << Narrow(box.text);
  EXPECT_GE(result.splash.firstVisibleMs, 0) << "the splash never showed";
  bool handedOff = false;
  for (const Sample& sample : result.samples)
    if (sample.installerWindowVisible && sample.splashExists && !sample.splashVisible) handedOff = true;
  EXPECT_TRUE(handedOff) << "the splash never gave way to the installer's window";
}

TEST_F(DllSearch, NormalRunBesidePlantedDlls) {
  Plant(folder_);
  ASSERT_TRUE(CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak"));
  RunResult result = Run(INSTALLER_WITH_WINDOW);
  EXPECT_TRUE(InstallerRan());
  ExpectHandedOff(result);
  EXPECT_TRUE(result.splash.pictureShown);
  ExpectNothingPlantedLoaded();
}

TEST_F(DllSearch, MissingPackageBoxBesidePlantedDlls) {
  Plant(folder_);
  RunResult result = Run();
  ASSERT_EQ(1u, result.boxes.size());
  EXPECT_EQ(std::wstring(GetText(TXT_PACKAGE_MISSING, false)), result.boxes[0].text);
  ExpectNothingPlantedLoaded();
}

TEST_F(DllSearch, NormalRunFromACurrentFolderOfPlantedDlls) {
  std::wstring current = folder_ + L"-current";
  RemoveTree(current);
  ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr));
  Plant(current);
  ASSERT_TRUE(CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak"));
  RunResult result = Run(INSTALLER_WITH_WINDOW, current);
  RemoveTree(current);
  EXPECT_TRUE(InstallerRan());
  ExpectHandedOff(result);
  ExpectNothingPlantedLoaded();
}

// The launcher's narrowing itself, in a program that does nothing else, beside a
// planted version.dll: Wine takes that copy for a load by bare name unless the
// search is narrowed first.
class Narrowing : public DllSearch {
 protected:
  // The path of the version.dll the probe loaded; empty when it could not tell.
  std::wstring ProbeLoad(bool narrow) {
    std::wstring result = folder_ + L"\\loaded.txt";
    DeleteFileW(result.c_str());
    std::wstring commandLine = L"\"" + probe_ + L"\" " + (narrow ? L"--narrow " : L"") + L"\"" + result + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(probe_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(),
                        &startup, &process))
      return L"";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 20000));
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(0u, exitCode);
    std::wstring loaded;
    FILE* file = _wfopen(result.c_str(), L"rb");
    if (!file) return loaded;
    wchar_t unit;
    while (fread(&unit, sizeof unit, 1, file) == 1) loaded += unit;
    fclose(file);
    return loaded;
  }

  std::wstring probe_;
};

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(&text[0], DWORD(text.size()));
  return text;
}

TEST_F(Narrowing, TakesASystemDllFromSystem32AloneBesideAPlantedCopy) {
  probe_ = folder_ + L"\\probe.exe";
  ASSERT_TRUE(CopyFileW(g_probe.c_str(), probe_.c_str(), FALSE));
  std::wstring planted = folder_ + L"\\version.dll";
  ASSERT_TRUE(CopyFileW(g_plantedDll.c_str(), planted.c_str(), FALSE));
  wchar_t system[MAX_PATH];
  ASSERT_NE(0u, GetSystemDirectoryW(system, MAX_PATH));
  // What the narrowing guards against: without it the copy beside the program runs.
  EXPECT_EQ(Lower(planted), Lower(ProbeLoad(false))) << "without the narrowing";
  EXPECT_EQ(Lower(std::wstring(system) + L"\\version.dll"), Lower(ProbeLoad(true))) << "narrowed";
}

// System DLLs that cannot be loaded. Wine disables a DLL for one program through
// the program's own overrides in the registry, read when a process starts (the
// WINEDLLOVERRIDES variable does not reach a process that a Windows program starts).
class DisabledSystemDll : public DllSearch {
 protected:
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, LAUNCHER_OVERRIDES);
    DllSearch::TearDown();
  }

  static void Disable(const wchar_t* dll) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, LAUNCHER_OVERRIDES, 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, &key, nullptr));
    // An empty load order: neither Wine's own DLL nor a file of that name.
    RegSetValueExW(key, dll, 0, REG_SZ, (const BYTE*)L"", sizeof(wchar_t));
    RegCloseKey(key);
  }

  static constexpr const wchar_t* LAUNCHER_OVERRIDES =
      L"Software\\Wine\\AppDefaults\\TirvoSetup.exe\\DllOverrides";
};

// The launcher's splash picture is its own rows, drawn with no decoder: without the
// imaging codecs the splash still shows it and the installation goes on, and no
// copy planted beside the launcher stands in for them or for what they load.
TEST_F(DisabledSystemDll, WithoutImagingCodecsTheSplashStillShowsItsPicture) {
  Plant(folder_);
  Disable(L"windowscodecs");
  ASSERT_TRUE(CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak"));
  RunResult result = Run(INSTALLER_WITH_WINDOW);
  EXPECT_TRUE(InstallerRan());
  ExpectHandedOff(result);
  EXPECT_GE(result.splash.firstPaintedMs, 0) << "the splash was never painted";
  EXPECT_TRUE(result.splash.pictureShown);
  ExpectNothingPlantedLoaded();
}

// Any other: the start-up box with the loader's error code, no splash, no
// installer, exit 0.
class UnloadableSystemDll : public DisabledSystemDll, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(UnloadableSystemDll, EndsInTheStartFailedBox) {
  ASSERT_TRUE(CopyFixture(L"sound.pak", folder_ + L"\\Tirvo.pak"));
  Disable(GetParam());
  RunResult result = Run();
  ASSERT_EQ(1u, result.boxes.size());
  const WarningBox& box = result.boxes[0];
  wchar_t text[256];
  wsprintfW(text, GetText(TXT_START_FAILED, false), (unsigned)ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(std::wstring(text), box.text);
  EXPECT_EQ(L"Tirvo", box.caption);
  EXPECT_TRUE(box.warningIcon);
  EXPECT_EQ(1, box.buttons);
  EXPECT_FALSE(box.owned);
  EXPECT_FALSE(result.splash.seen);
  EXPECT_FALSE(InstallerRan());
}

INSTANTIATE_TEST_SUITE_P(Dlls, UnloadableSystemDll, testing::Values(L"gdiplus", L"shell32"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           return Narrow(info.param);
                         });

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--planted=", 10) == 0) g_plantedDll = WindowsPath(argv[i] + 10);
    else if (strncmp(argv[i], "--probe=", 8) == 0) g_probe = WindowsPath(argv[i] + 8);
  if (!ParseDriverArguments(argc, argv) || g_paths.fixtures.empty() || g_plantedDll.empty() || g_probe.empty()) {
    fprintf(stderr,
            "usage: %s --launcher=EXE --installer=EXE --fixtures=DIR --work=DIR --planted=DLL --probe=EXE\n",
            argv[0]);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  return RUN_ALL_TESTS();
}
