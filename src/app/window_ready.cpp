#include "app/window_ready.h"

#include "app/launcher_state.h"

bool CreateWindowReadyEvent() {
  // Manual reset: once set it stays set, however often it is waited on.
  g_launcher.windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_launcher.windowReady == nullptr) return false;
  g_launcher.splashShown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return g_launcher.splashShown != nullptr;
}

void AnnounceSplashWindow(HWND window) {
  g_launcher.window = window;
  // Setting the event orders the write above before the worker's read after its wait.
  SetEvent(g_launcher.windowReady);
}

bool AwaitSplashWindow() {
  return WaitForSingleObject(g_launcher.windowReady, INFINITE) == WAIT_OBJECT_0 && g_launcher.window != nullptr;
}

void AnnounceSplashShown() { SetEvent(g_launcher.splashShown); }

void AwaitSplashShown() { WaitForSingleObject(g_launcher.splashShown, INFINITE); }
