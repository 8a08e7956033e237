// Prints what the splash costs: one paint against the 30 ms animation frame, the
// CPU of ten seconds of animation, building the logo, the time from process start
// to the first complete paint, and what the animation does to the job it covers:
// a 256 MiB read, hash and write on a second thread, timed while the UI thread
// does nothing, paints every frame, or does one part of a paint's work every frame.
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/launcher_state.h"
#include "splash/gdiplus_objects.h"
#include "splash/logo.h"
#include "splash/splash_frame.h"
#include "splash/splash_paint.h"
#include "splash_window_fixture.h"

namespace {

const double FRAME_MS = 30.0;
const int PAINTS = 300;
const int LOGO_BUILDS = 20;
const DWORD ANIMATION_MS = 10000;
const DWORD JOB_BYTES = 256u << 20;
int g_jobRuns = 7;

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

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

// The job the splash covers, as the worker does it: the package read whole into a
// new block, hashed with FNV-1a, written out, released.
struct Job {
  const wchar_t* input;
  const wchar_t* output;
  HWND window;
  double ms;
};

DWORD WINAPI RunJob(void* parameter) {
  Job* job = static_cast<Job*>(parameter);
  const double start = NowMs();
  HANDLE input = CreateFileW(job->input, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  BYTE* bytes = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, JOB_BYTES));
  DWORD done = 0;
  ReadFile(input, bytes, JOB_BYTES, &done, nullptr);
  CloseHandle(input);
  uint32_t hash = 0x811C9DC5u;
  for (DWORD i = 0; i < done; ++i) hash = (hash ^ bytes[i]) * 0x01000193u;
  bytes[0] ^= static_cast<BYTE>(hash);  // the hash is used, so it is computed
  HANDLE output = CreateFileW(job->output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  WriteFile(output, bytes, done, &done, nullptr);
  CloseHandle(output);
  HeapFree(GetProcessHeap(), 0, bytes);
  job->ms = NowMs() - start;
  PostMessageW(job->window, WM_NULL, 0, 0);
  return 0;
}

bool WriteJobInput(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> chunk(1u << 20);
  bool written = true;
  for (DWORD offset = 0; offset < JOB_BYTES && written; offset += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<BYTE>((offset + i) * 7);
    DWORD count = 0;
    written = WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) &&
              count == chunk.size();
  }
  CloseHandle(file);
  return written;
}

// What the UI thread does every 30 ms frame while the job runs: nothing; the paint;
// the paint with its frame built anew each time, as a paint that keeps nothing
// does it; and the three parts of such a paint, one at a time.
enum FrameWork {
  FRAME_IDLE, FRAME_TICK, FRAME_PAINT, FRAME_REBUILT, FRAME_SPIN, FRAME_OBJECTS, FRAME_COPY, FRAME_KINDS
};
const char* const FRAME_WORK_NAMES[FRAME_KINDS] = {
    "no animation",
    "a tick's paint (the bar's rows), every frame",
    "the whole window's paint, every frame",
    "the paint, its frame built anew each time",
    "UI thread busy as long as that paint",
    "its bitmap and GDI+ objects made and deleted",
    "its bitmap copied through a window graphics"};

struct FrameTools {
  HWND window;
  int width;
  int height;
  double rebuiltMs;  // how long the spin lasts
  GpBitmap* frame;   // what the copy draws
};

void Spin(double ms) {
  const double until = NowMs() + ms;
  while (NowMs() < until) {
  }
}

// The objects of a paint that keeps nothing, made and deleted without drawing.
void MakeAndDeleteObjects(int width, int height) {
  GpBitmap* canvas = nullptr;
  GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &canvas);
  GpGraphics* graphics = nullptr;
  GdipGetImageGraphicsContext(canvas, &graphics);
  GpPen* pen = nullptr;
  GdipCreatePen1(0xFF55595F, 1.0f, UnitWorld, &pen);
  GpFontFamily* family = nullptr;
  GdipCreateFontFamilyFromName(L"Segoe UI", nullptr, &family);
  GpFontFamily* textFamily = family != nullptr ? family : GenericSansSerif();
  GpFont* fonts[2] = {nullptr, nullptr};
  GpSolidFill* brushes[4] = {nullptr, nullptr, nullptr, nullptr};
  GdipCreateFont(textFamily, 13.0f, FontStyleRegular, UnitPixel, &fonts[0]);
  GdipCreateSolidFill(0xFF9A9EA6, &brushes[0]);
  GdipCreateFont(textFamily, 17.0f, FontStyleRegular, UnitPixel, &fonts[1]);
  GdipCreateSolidFill(0xFFE4E4E6, &brushes[1]);
  GpStringFormat* format = nullptr;
  GdipCreateStringFormat(0, LANG_NEUTRAL, &format);
  GdipCreateSolidFill(0xFF3A3D42, &brushes[2]);
  GdipCreateSolidFill(0xFF6F8396, &brushes[3]);
  for (int i = 3; i >= 0; --i) GdipDeleteBrush(brushes[i]);
  GdipDeleteStringFormat(format);
  for (int i = 1; i >= 0; --i) GdipDeleteFont(fonts[i]);
  if (family != nullptr) GdipDeleteFontFamily(family);
  GdipDeletePen(pen);
  GdipDeleteGraphics(graphics);
  GdipDisposeImage(canvas);
}

// The last step of a paint that keeps nothing: a graphics on the window's device
// context and the off-screen bitmap drawn on it.
void CopyFrame(HWND window, GpBitmap* frame) {
  HDC dc = GetDC(window);
  GpGraphics* screen = nullptr;
  GdipCreateFromHDC(dc, &screen);
  GdipDrawImageI(screen, frame, 0, 0);
  GdipDeleteGraphics(screen);
  ReleaseDC(window, dc);
}

// What a tick repaints: the bar's rows alone.
void RepaintTick(HWND window) {
  InvalidateProgressBar(window);
  UpdateWindow(window);
}

void RepaintRebuilt(HWND window) {
  ReleaseSplashFrame();
  RepaintSplash(window);
}

void DoFrameWork(FrameWork work, const FrameTools& tools) {
  switch (work) {
    case FRAME_IDLE: break;
    case FRAME_TICK: RepaintTick(tools.window); break;
    case FRAME_PAINT: RepaintSplash(tools.window); break;
    case FRAME_REBUILT: RepaintRebuilt(tools.window); break;
    case FRAME_SPIN: Spin(tools.rebuiltMs); break;
    case FRAME_OBJECTS: MakeAndDeleteObjects(tools.width, tools.height); break;
    case FRAME_COPY: CopyFrame(tools.window, tools.frame); break;
    case FRAME_KINDS: break;
  }
}

// The job's time while the UI thread does `work` every frame.
double TimeJob(FrameWork work, const FrameTools& tools, const wchar_t* input, const wchar_t* output) {
  Job job = {input, output, tools.window, -1.0};
  HANDLE thread = CreateThread(nullptr, 0, RunJob, &job, 0, nullptr);
  double nextFrame = NowMs() + FRAME_MS;
  while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
    const double wait = nextFrame - NowMs();
    MsgWaitForMultipleObjects(1, &thread, FALSE, wait > 0 ? static_cast<DWORD>(wait) : 0,
                              QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (NowMs() >= nextFrame) {
      ++g_launcher.tick;
      DoFrameWork(work, tools);
      nextFrame += FRAME_MS;
    }
  }
  CloseHandle(thread);
  DeleteFileW(output);
  return job.ms;
}

// The median of `count` calls of repaint on the window, after a few to warm up.
double MedianPaintMs(HWND window, void (*repaint)(HWND), int count) {
  for (int i = 0; i < 20; ++i) repaint(window);
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    ++g_launcher.tick;
    const double start = NowMs();
    repaint(window);
    samples.push_back(NowMs() - start);
  }
  return Median(samples);
}

void MeasureJob(float scale) {
  wchar_t folder[MAX_PATH], input[MAX_PATH], output[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  swprintf(input, MAX_PATH, L"%lsTirvo-bench-job.in", folder);
  swprintf(output, MAX_PATH, L"%lsTirvo-bench-job.out", folder);
  if (!WriteJobInput(input)) {
    std::printf("job: cannot write the 256 MiB input\n");
    return;
  }
  g_launcher.scale = scale;
  DropLogo();
  const int width = static_cast<int>(600 * scale), height = static_cast<int>(250 * scale);
  FrameTools tools = {OpenSplashWindow(0, 0, width, height), width, height, 0.0, nullptr};
  tools.rebuiltMs = MedianPaintMs(tools.window, RepaintRebuilt, 50);
  GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &tools.frame);
  std::vector<double> samples[FRAME_KINDS];
  for (int run = 0; run < g_jobRuns; ++run) {
    // Each kind goes first in turn, so that all of them see the same caches.
    for (int k = 0; k < FRAME_KINDS; ++k) {
      const FrameWork work = static_cast<FrameWork>((run + k) % FRAME_KINDS);
      samples[work].push_back(TimeJob(work, tools, input, output));
    }
  }
  const double idle = Median(samples[FRAME_IDLE]);
  std::printf("256 MiB job (read, FNV-1a, write) on a second thread at E = %.0f, medians of %d "
              "runs; the frame built anew takes %.2f ms:\n", scale, g_jobRuns, tools.rebuiltMs);
  for (int k = 0; k < FRAME_KINDS; ++k) {
    std::printf("  %-46s %7.1f ms  ratio %.3f\n", FRAME_WORK_NAMES[k], Median(samples[k]),
                Median(samples[k]) / idle);
  }
  GdipDisposeImage(tools.frame);
  DestroyWindow(tools.window);
  DeleteFileW(input);
}

void MeasurePaint(float scale) {
  g_launcher.scale = scale;
  DropLogo();
  HWND window = OpenSplashWindow(0, 0, static_cast<int>(600 * scale), static_cast<int>(250 * scale));
  // Side by side: a tick's paint, the whole window's from the kept frame, and the
  // same with its frame built anew each time, which is what a paint that keeps
  // nothing costs.
  const double tick = MedianPaintMs(window, RepaintTick, PAINTS);
  const double kept = MedianPaintMs(window, RepaintSplash, PAINTS);
  const double rebuilt = MedianPaintMs(window, RepaintRebuilt, PAINTS);
  std::printf("paint at E = %.0f (%dx%d), medians over %d paints: a tick's (the bar's rows) %.2f ms = "
              "%.1f %% of the %.0f ms frame; the whole window's %.2f ms = %.1f %% (%.1f times a tick's); "
              "with the frame built anew %.2f ms = %.1f %% (%.1f times the whole window's)\n",
              scale, static_cast<int>(600 * scale), static_cast<int>(250 * scale), PAINTS, tick,
              100.0 * tick / FRAME_MS, FRAME_MS, kept, 100.0 * kept / FRAME_MS, kept / tick, rebuilt,
              100.0 * rebuilt / FRAME_MS, rebuilt / kept);
  DestroyWindow(window);
}

void MeasureLogo(float scale) {
  g_launcher.scale = scale;
  std::vector<double> samples;
  for (int i = 0; i < LOGO_BUILDS; ++i) {
    DropLogo();
    const double start = NowMs();
    BuildLogo(DefaultSplashPalette());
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

// splash_bench [--job-only] [--job-runs=N]: --job-only measures the job alone.
int main(int argc, char** argv) {
  bool jobOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--job-only") == 0) jobOnly = true;
    if (std::strncmp(argv[i], "--job-runs=", 11) == 0) g_jobRuns = std::atoi(argv[i] + 11);
  }
  if (g_jobRuns < 1) g_jobRuns = 1;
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

  if (!jobOnly) {
    MeasurePaint(1.0f);
    MeasurePaint(2.0f);
    MeasureLogo(1.0f);
    MeasureLogo(2.0f);
    MeasureAnimation();
  }
  MeasureJob(1.0f);
  MeasureJob(2.0f);

  ReleaseSplashFrame();
  DropLogo();
  delete g_launcher.splashPicture;
  return 0;
}
