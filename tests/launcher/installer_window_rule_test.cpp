/*
 * Runs tables of cases through three checks: whether a rectangle is large enough, whether a class
 * name and title mark a product dialog, and whether two summaries of a window list match. The
 * tests create no windows, so coordinates, handles and owners are plain numbers. A failing row
 * prints its inputs or its name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/installer_window_rule.h"

namespace {

TEST(InstallerWindowRule, AtLeastFiftyPixelsEachWay) {
  struct Case {
    int32_t left, top, right, bottom;
    bool large;
  };
  // INT32_MIN to INT32_MAX is 4294967295 wide; as a signed 32-bit difference that would be -1 and
  // miss the minimum of 50.
  const Case cases[] = {
      {0, 0, 50, 50, true},         {100, 200, 150, 250, true},    {0, 0, 49, 400, false},
      {0, 0, 400, 49, false},       {-60, -60, -10, -10, true},    {0, 0, 0, 0, false},
      {50, 50, 0, 0, false},        // inverted rectangle
      {INT32_MIN, 0, INT32_MAX, 100, true},
      {INT32_MAX, 0, INT32_MIN, 100, false},  // would wrap in 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInstallerWindowSize(c.left, c.top, c.right, c.bottom), c.large)
        << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
  }
}

TEST(InstallerWindowRule, DialogWithTheProductInItsTitle) {
  struct Case {
    const wchar_t* className;
    const wchar_t* title;
    bool taken;
  };
  // The class has to match whole, so one digit more or fewer fails. The title needs the word
  // anywhere, even inside a longer one, in this exact case.
  const Case cases[] = {
      {L"#32770", L"Tirvo", true},
      {L"#32770", L"Setup - Tirvo 1.0", true},
      {L"#32770", L"MyTirvoSetup", true},
      {L"#32770", L"tirvo", false},
      {L"#32770", L"TIRVO Setup", false},
      {L"#32770", L"Tirv", false},
      {L"#32770", L"", false},
      {L"#32771", L"Tirvo", false},
      {L"#3277", L"Tirvo", false},
      {L"#327700", L"Tirvo", false},
      {L"TirvoSetupWindow", L"Tirvo", false},
      {L"", L"Tirvo", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProductDialog(c.className, c.title), c.taken) << c.className << " / " << c.title;
  }
}

TEST(InstallerWindowRule, WindowSetsAreEqualWhateverTheOrder) {
  struct Window {
    uint64_t handle;
    uint32_t owner;
  };
  auto Summary = [](std::vector<Window> windows) {
    WindowSet set = {};
    for (const Window& w : windows) AddToWindowSet(set, w.handle, w.owner);
    return set;
  };
  const WindowSet three = Summary({{0x10020, 40}, {0x10030, 40}, {0x20044, 52}});
  EXPECT_TRUE(SameWindowSet(three, Summary({{0x20044, 52}, {0x10020, 40}, {0x10030, 40}})));
  EXPECT_TRUE(SameWindowSet(Summary({}), WindowSet()));
  struct Case {
    const char* name;
    std::vector<Window> windows;
  };
  // Swapping owners keeps the count at 3 and the owners' sum at 132, so each handle must be mixed
  // with its own owner before it is added.
  const Case different[] = {
      {"one gone", {{0x10020, 40}, {0x10030, 40}}},
      {"one more", {{0x10020, 40}, {0x10030, 40}, {0x20044, 52}, {0x20054, 52}}},
      {"one replaced", {{0x10020, 40}, {0x10030, 40}, {0x20054, 52}}},
      {"a handle of another owner", {{0x10020, 40}, {0x10030, 40}, {0x20044, 56}}},
      // The same sum of handles and of owners, paired otherwise.
      {"owners swapped", {{0x10020, 40}, {0x10030, 52}, {0x20044, 40}}},
      {"none", {}},
  };
  for (const Case& c : different) EXPECT_FALSE(SameWindowSet(three, Summary(c.windows))) << c.name;
}

}  // namespace
