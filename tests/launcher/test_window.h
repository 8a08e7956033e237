#pragma once
// A window of the test thread that stands in for the splash window, so that what the
// worker side posts to g_launcher.window can be read back.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/launcher_state.h"

struct PostedMessage {
  UINT message;  // 0 when nothing was posted
  WPARAM wParam;
  LPARAM lParam;
};

class SplashStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    g_launcher.window = CreateWindowExW(0, L"STATIC", L"splash stand-in", WS_POPUP, 0, 0, 10, 10,
                                        HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(g_launcher.window, nullptr);
    g_launcher.isFrench = false;
    g_launcher.errorText[0] = 0;
  }
  void TearDown() override {
    DestroyWindow(g_launcher.window);
    g_launcher.window = nullptr;
  }

  // The one private message posted since the last call; a second one fails the test.
  PostedMessage TakePosted() {
    PostedMessage posted = {0, 0, 0};
    MSG msg;
    while (PeekMessageW(&msg, g_launcher.window, WM_APP, WM_APP + 0x3FFF, PM_REMOVE)) {
      EXPECT_EQ(posted.message, 0u) << "a second message was posted: " << std::hex << msg.message;
      posted = {msg.message, msg.wParam, msg.lParam};
    }
    return posted;
  }
};
