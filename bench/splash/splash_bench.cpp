// Prints what the splash costs: one paint against the 30 ms animation frame, the
// CPU of ten seconds of animation, building the logo, and the time from process
// start to the first complete paint.
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/launcher_state.h"
#include "splash/logo.h"
#include "splash_window_fixture.h"

namespace {

const double FRAME_MS = 30.0;
const int PAINTS = 300;
const int LOGO_BUILDS = 20;
const DWORD ANIMATION_MS = 10000;

double NowMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double FileTimeMs(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 10000.0;
}

double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return FileTimeMs(kernel) + FileTimeMs(user);
}

double MsSinceProcessStart() {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimeAsFileTime(&now);
  return FileTimeMs(now) - FileTimeMs(created);
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void DropLogo() {
  delete g_launcher.logoBitmap;
  g_launcher.logoBitmap = nullptr;
}

void MeasurePaint(float scale) {
  g_launcher.scale = scale;
  DropLogo();
  HWND window = OpenSplashWindow(0, 0, static_cast<int>(600 * scale), static_cast<int>(250 * scale));
  for (int i = 0; i < 20; ++i) RepaintSplash(window);
  std::vector<double> samples;
  for (int i = 0; i < PAINTS; ++i) {
    ++g_launcher.tick;
    const double start = NowMs();
    RepaintSplash(window);
    samples.push_back(NowMs() - start);
  }
  const double median = Median(samples);
  std::printf("paint at E = %.0f (%dx%d): median %.2f ms over %d paints = %.1f %% of the %.0f ms frame\n",
              scale, static_cast<int>(600 * scale), static_cast<int>(250 * scale), median, PAINTS,
              100.0 * median / FRAME_MS, FRAME_MS);
  DestroyWindow(window);
}

void MeasureLogo(float scale) {
  g_launcher.scale = scale;
  std::vector<double> samples;
  for (int i = 0; i < LOGO_BUILDS; ++i) {
    DropLogo();
    const double start = NowMs();
    BuildLogo();
    samples.push_back(NowMs() - start);
  }
  std::printf("BuildLogo at E = %.0f: median %.2f ms over %d builds (logo %ux%u)\n", scale,
              Median(samples), LOGO_BUILDS, g_launcher.logoBitmap->GetWidth(),
              g_launcher.logoBitmap->GetHeight());
}

void MeasureAnimation() {
  g_launcher.scale = 1.0f;
  DropLogo();
  HWND window = OpenSplashWindow(0, 0, 600, 250);
  SetTimer(window, TIMER_ANIMATION, ANIMATION_PERIOD_MS, nullptr);
  const int firstTick = g_launcher.tick;
  const double cpuStart = ProcessCpuMs();
  const DWORD start = GetTickCount();
  MSG message;
  while (GetTickCount() - start < ANIMATION_MS) {
    // Wakes at least every frame so the ten seconds end on time.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(FRAME_MS), QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  const double cpu = ProcessCpuMs() - cpuStart;
  const double elapsed = static_cast<double>(GetTickCount() - start);
  KillTimer(window, TIMER_ANIMATION);
  std::printf("animation for %.1f s: %d frames, process CPU %.0f ms = %.1f %% of one core\n",
              elapsed / 1000.0, g_launcher.tick - firstTick, cpu, 100.0 * cpu / elapsed);
  DestroyWindow(window);
}

}  // namespace

int main() {
  // What the launcher does before its first paint: GDI+, the picture, the window.
  const double entry = NowMs();
  g_launcher.isFrench = false;
  g_launcher.scale = 1.0f;
  StartSplashTest();
  HWND first = OpenSplashWindow(0, 0, 600, 250);
  const double firstPaint = NowMs() - entry;
  const double sinceStart = MsSinceProcessStart();
  std::printf("first complete paint: %.1f ms after entering main (%.0f ms after the process was created)\n",
              firstPaint, sinceStart);
  DestroyWindow(first);

  MeasurePaint(1.0f);
  MeasurePaint(2.0f);
  MeasureLogo(1.0f);
  MeasureLogo(2.0f);
  MeasureAnimation();

  DropLogo();
  delete g_launcher.splashPicture;
  return 0;
}
