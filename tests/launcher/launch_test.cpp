// The shell launch of a real program (this runner started again as a child that
// ends at once) and what it posts to the splash window.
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
  LaunchResult result = LaunchInstaller(g_launcher.window, file, folder, nullptr);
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
