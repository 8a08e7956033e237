#include "app/early_frame.h"

#include <windows.h>

#include "app/launcher_state.h"
#include "splash/splash_frame.h"

namespace {

struct EarlyFrame {
  HANDLE thread;
  int width;
  int height;
  SplashFrame frame;  // the thread's alone until it has ended
};

EarlyFrame g_early = {};

DWORD WINAPI DrawEarlyFrame(LPVOID) {
  DrawSplashFrame(g_early.frame, g_early.width, g_early.height);
  return 0;
}

}  // namespace

bool StartEarlyFrame(int width, int height) {
  g_early.width = width;
  g_early.height = height;
  g_early.thread = CreateThread(nullptr, 0, DrawEarlyFrame, nullptr, 0, nullptr);
  return g_early.thread != nullptr;
}

void FinishEarlyFrame() {
  if (g_early.thread == nullptr) return;
  // The thread's writes are the UI thread's to read once it has ended.
  WaitForSingleObject(g_early.thread, INFINITE);
  CloseHandle(g_early.thread);
  g_early.thread = nullptr;
  KeepSplashFrame(g_early.frame);
  g_early.frame = SplashFrame();
  if (!SplashFrameHasCurrentColours()) ReleaseSplashFrame();
}
