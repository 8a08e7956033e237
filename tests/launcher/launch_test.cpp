// What the launch asks of the shell, and the shell launch of a real program (this
// runner started again as a child that ends at once) and what it posts to the
// splash window.
#include <string.h>

#include <string>

#include "install/launch.h"
#include "test_window.h"

namespace {

const wchar_t CHILD_VARIABLE[] = L"TIRVO_LAUNCH_CHILD";

uint64_t Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Whatever the installer's name, it is started as a program; the rest is what the
// launch has always asked for.
TEST(DescribeLaunch, StartsAnyNameAsAProgramAndAsksNothingElse) {
  struct Case {
    const wchar_t* file;
    const wchar_t* arguments;
  };
  const Case cases[] = {
      {L"C:\\Temp\\Tirvo 4812\\Installer Tirvo.exe", L""},
      {L"C:\\Temp\\Tirvo 4812-2\\setup.txt", L"/S --dir=\"C:\\Program Files\\Tirvo\""},
      {L"C:\\Temp\\Tirvo 4812\\Installer Tirvo.hta", L" lead"},
      {L"C:\\Temp\\Tirvo 4812\\Tirvo Pro", L"x"},
  };
  HWND owner = reinterpret_cast<HWND>(0x1234);
  const wchar_t folder[] = L"C:\\Temp\\Tirvo 4812";
  for (const Case& c : cases) {
    SHELLEXECUTEINFOW info;
    memset(&info, 0xA5, sizeof(info));  // nothing of what was there may be left
    DescribeLaunch(owner, c.file, c.arguments, folder, info);
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.file)));
    EXPECT_EQ(info.cbSize, 112u);
    EXPECT_EQ(info.fMask, ULONG(SEE_MASK_CLASSNAME | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC |
                                SEE_MASK_FLAG_NO_UI));
    EXPECT_EQ(info.fMask, 0x541u);
    EXPECT_STREQ(info.lpClass, L"exefile");
    EXPECT_EQ(info.hwnd, owner);
    EXPECT_EQ(info.lpVerb, nullptr);  // the default verb, which elevates by the manifest
    EXPECT_EQ(info.lpFile, c.file);
    EXPECT_EQ(info.lpParameters, c.arguments);
    EXPECT_EQ(info.lpDirectory, folder);
    EXPECT_EQ(info.nShow, SW_SHOWNORMAL);
    // Everything else is zero.
    EXPECT_EQ(info.hInstApp, nullptr);
    EXPECT_EQ(info.lpIDList, nullptr);
    EXPECT_EQ(info.hkeyClass, nullptr);
    EXPECT_EQ(info.dwHotKey, 0u);
    EXPECT_EQ(info.hIcon, nullptr);
    EXPECT_EQ(info.hProcess, nullptr);
  }
}

using LaunchTest = SplashStandIn;

TEST_F(LaunchTest, InstallerStartedCarriesTheCreationTimeOfTheInstaller) {
  if (GetEnvironmentVariableW(CHILD_VARIABLE, nullptr, 0) != 0) GTEST_SKIP() << "the child ends at once";
  PathBuffer file;
  PathBuffer folder;
  ASSERT_NE(GetModuleFileNameW(nullptr, file.text, PATH_BUFFER_UNITS), 0u);
  ASSERT_NE(GetTempPathW(PATH_BUFFER_UNITS, folder.text), 0u);
  // Clocks read in two ways may differ by a few of their ticks.
  const uint64_t slack = 10 * 1000 * 10000ull;  // 1 s in FILETIME units
  const uint64_t before = Now();
  SetEnvironmentVariableW(CHILD_VARIABLE, L"1");
  HANDLE notHeld = nullptr;
  LaunchResult result = LaunchInstaller(g_launcher.window, file, folder, notHeld);
  SetEnvironmentVariableW(CHILD_VARIABLE, nullptr);
  const uint64_t after = Now();
  ASSERT_TRUE(result.started);
  // The child has ended by now, and its ID may already name another process:
  // only the worker could still read its time, through the shell's handle.
  PostedMessage posted = TakePosted();
  EXPECT_EQ(posted.message, WMU_INSTALLER_STARTED);
  EXPECT_NE(posted.wParam, 0u);
  const uint64_t created = uint64_t(posted.lParam);
  EXPECT_GE(created + slack, before);
  EXPECT_LE(created, after + slack);
  EXPECT_NE(created, 0u);
}

}  // namespace
