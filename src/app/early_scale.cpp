#include "app/early_scale.h"

#include <windows.h>

#include "app/startup.h"

namespace {

struct EarlyScale {
  HANDLE thread;
  float scale;  // the thread's alone until it has ended
};

EarlyScale g_early = {};

DWORD WINAPI MeasureEarlyScale(LPVOID) {
  g_early.scale = MeasureScale();
  return 0;
}

}  // namespace

bool StartEarlyScale() {
  g_early.thread = CreateThread(nullptr, 0, MeasureEarlyScale, nullptr, 0, nullptr);
  return g_early.thread != nullptr;
}

float FinishEarlyScale() {
  if (g_early.thread == nullptr) return MeasureScale();
  // The thread's write is the caller's to read once it has ended.
  WaitForSingleObject(g_early.thread, INFINITE);
  CloseHandle(g_early.thread);
  g_early.thread = nullptr;
  return g_early.scale;
}
