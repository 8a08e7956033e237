// The splash window's pixels, exactly, against images recorded from the real window
// procedure: every scale the launcher meets, both languages, the indicator at rest,
// at its far end, after a whole swing and at a negative tick, with and without the
// picture; and at E = 1 in a high-contrast theme, in both languages. Any change to
// how the paint is done must leave every pixel as it was.
//
// Run with --record in the golden folder to write the images anew from the paint
// as it stands (only ever from a paint known to be right).
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/launcher_state.h"
#include "app/splash_placement.h"
#include "splash_window_fixture.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const wchar_t RECORD_ARGUMENT[] = L"--record";
bool g_record = false;

const float SCALES[] = {1.0f, 1.25f, 1.5f, 2.0f};
const int TICKS[] = {0, 60, 120, -30};

// One image per scale, language and picture keeps the fixtures small: the frame at
// tick 0, then, below it, the rows of the progress bar at each tick of BAND_TICKS.
// Those rows are all that the tick changes (recording checks it), so each frame is
// the top image with its band replaced. Tick 120 is a whole swing: tick 0's frame.
const int BAND_TICKS[] = {60, -30};

std::wstring GoldenName(float scale, bool french, bool picture) {
  wchar_t name[64];
  swprintf(name, 64, L"e%g-%ls-%ls.png", static_cast<double>(scale), french ? L"fr" : L"en",
           picture ? L"picture" : L"plain");
  return name;
}

// The rows of the progress bar, with two rows to spare for its smoothed edges.
struct Band {
  int top;
  int rows;
};

Band ProgressBand(float scale, int height) {
  const float trackY = static_cast<float>(height) - 34.0f * scale;
  const int top = static_cast<int>(trackY) - 2;
  const int bottom = static_cast<int>(trackY + 4.0f * scale) + 3;
  return {top, (bottom < height ? bottom : height) - top};
}

// Rows [from, from + rows) of source into target starting at row `to`.
void CopyRows(const Capture& source, int from, Capture* target, int to, int rows) {
  std::copy(source.pixels.begin() + static_cast<ptrdiff_t>(from) * source.width,
            source.pixels.begin() + static_cast<ptrdiff_t>(from + rows) * source.width,
            target->pixels.begin() + static_cast<ptrdiff_t>(to) * target->width);
}

// The frame the golden image gives for this tick.
Capture ExpectedFrame(const Capture& golden, int height, const Band& band, int tick) {
  Capture frame;
  frame.width = golden.width;
  frame.height = height;
  frame.pixels.assign(static_cast<size_t>(golden.width) * height, 0);
  CopyRows(golden, 0, &frame, 0, height);
  for (size_t k = 0; k < sizeof BAND_TICKS / sizeof BAND_TICKS[0]; ++k) {
    if (BAND_TICKS[k] == tick) {
      CopyRows(golden, height + static_cast<int>(k) * band.rows, &frame, band.top, band.rows);
    }
  }
  return frame;
}

// How many pixels differ, and where the first one is.
std::string Difference(const Capture& shot, const Capture& expected) {
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.At(x, y) == expected.At(x, y)) continue;
      if (differing++ == 0) firstX = x, firstY = y;
    }
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " pixels differ, the first at " + std::to_string(firstX) +
         "," + std::to_string(firstY);
}

bool LoadPng(const std::wstring& path, Capture* image) {
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromFile(path.c_str(), &bitmap) != Ok) return false;
  UINT width = 0, height = 0;
  GdipGetImageWidth(bitmap, &width);
  GdipGetImageHeight(bitmap, &height);
  const GpRect area(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  BitmapData pixels = {};
  bool read = false;
  if (GdipBitmapLockBits(bitmap, &area, ImageLockModeRead, PixelFormat32bppARGB, &pixels) == Ok) {
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pixels.resize(static_cast<size_t>(width) * height);
    for (UINT y = 0; y < height; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(
          static_cast<const BYTE*>(pixels.Scan0) + static_cast<INT_PTR>(pixels.Stride) * y);
      for (UINT x = 0; x < width; ++x) image->pixels[y * width + x] = row[x] & 0xFFFFFF;
    }
    GdipBitmapUnlockBits(bitmap, &pixels);
    read = true;
  }
  GdipDisposeImage(bitmap);
  return read;
}

// Writes the golden image of these frames (in TICKS order), unless a tick changed
// anything outside the band, which is reported as a failure.
void Record(const std::wstring& name, const Capture (&frames)[4], const Band& band) {
  const int bandCount = sizeof BAND_TICKS / sizeof BAND_TICKS[0];
  const int height = frames[0].height;
  Capture golden;
  golden.width = frames[0].width;
  golden.height = height + bandCount * band.rows;
  golden.pixels.assign(static_cast<size_t>(golden.width) * golden.height, 0);
  CopyRows(frames[0], 0, &golden, 0, height);
  for (int k = 0; k < bandCount; ++k) {
    const int index = static_cast<int>(std::find(TICKS, TICKS + 4, BAND_TICKS[k]) - TICKS);
    CopyRows(frames[index], band.top, &golden, height + k * band.rows, band.rows);
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("tick " + std::to_string(TICKS[i]));
    EXPECT_EQ(Difference(frames[i], ExpectedFrame(golden, height, band, TICKS[i])), "");
  }
  if (!testing::Test::HasFailure()) {
    EXPECT_TRUE(SavePng(golden, name.c_str()));
  }
}

// The window's frames at every tick of TICKS against the golden image of that name
// (or, with --record, written into it).
void ExpectAsRecorded(HWND window, const std::wstring& name, float scale) {
  SCOPED_TRACE(std::string(name.begin(), name.end()));
  RECT client;
  GetClientRect(window, &client);
  const Band band = ProgressBand(scale, client.bottom);
  Capture frames[4];
  for (int i = 0; i < 4; ++i) {
    g_launcher.tick = TICKS[i];
    RepaintSplash(window);
    ASSERT_TRUE(CaptureWindow(window, &frames[i]));
  }
  if (g_record) {
    Record(name, frames, band);
    return;
  }
  Capture golden;
  ASSERT_TRUE(LoadPng(name, &golden)) << "no golden image";
  ASSERT_EQ(golden.width, client.right);
  ASSERT_EQ(golden.height, client.bottom + 2 * band.rows);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("tick " + std::to_string(TICKS[i]));
    EXPECT_EQ(Difference(frames[i], ExpectedFrame(golden, client.bottom, band, TICKS[i])), "");
  }
}

void DropLogo() {
  delete g_launcher.logoBitmap;
  g_launcher.logoBitmap = nullptr;
}

TEST(SplashGolden, EveryPixelAsRecorded) {
  Bitmap* const picture = g_launcher.splashPicture;
  ASSERT_NE(picture, nullptr) << "the test picture did not decode";
  for (float scale : SCALES) {
    // The logo belongs to one scale; a new one is built for each.
    g_launcher.scale = scale;
    DropLogo();
    const SplashPlacement size = PlaceSplash(scale, 0, 0, 1920, 1080);
    HWND window = OpenSplashWindow(0, 0, size.width, size.height);
    ASSERT_NE(window, nullptr);
    for (bool withPicture : {true, false}) {
      g_launcher.splashPicture = withPicture ? picture : nullptr;
      for (bool french : {false, true}) {
        g_launcher.isFrench = french;
        ExpectAsRecorded(window, GoldenName(scale, french, withPicture), scale);
      }
    }
    g_launcher.splashPicture = picture;
    DestroyWindow(window);
  }
  g_launcher.tick = 0;
  DropLogo();
}

// Wine's SPI_GETHIGHCONTRAST never reports a high-contrast theme, so this process
// answers it for the splash's code: the executable's import slot for
// SystemParametersInfoW, through which that code calls, is pointed at a stand-in
// that reports HCF_HIGHCONTRASTON and passes every other question on.
extern "C" decltype(&SystemParametersInfoW) __imp_SystemParametersInfoW;
decltype(&SystemParametersInfoW) g_systemParameters = nullptr;

BOOL WINAPI HighContrastOn(UINT action, UINT parameter, void* value, UINT update) {
  if (action != SPI_GETHIGHCONTRAST) return g_systemParameters(action, parameter, value, update);
  HIGHCONTRASTW* setting = static_cast<HIGHCONTRASTW*>(value);
  if (setting == nullptr || setting->cbSize != sizeof *setting) return FALSE;
  setting->dwFlags = HCF_HIGHCONTRASTON | HCF_AVAILABLE;
  setting->lpszDefaultScheme = nullptr;
  return TRUE;
}

void ReportHighContrast(bool on) {
  if (g_systemParameters == nullptr) g_systemParameters = __imp_SystemParametersInfoW;
  DWORD protection = 0;
  VirtualProtect(&__imp_SystemParametersInfoW, sizeof(void*), PAGE_READWRITE, &protection);
  __imp_SystemParametersInfoW = on ? HighContrastOn : g_systemParameters;
  VirtualProtect(&__imp_SystemParametersInfoW, sizeof(void*), protection, &protection);
}

// A high-contrast theme's system colours (white on black, as Windows' own dark
// one), set in the prefix for the life of the test and put back after it: Wine
// keeps them in the registry, and other tests share it. SetSysColors tells every
// window, the splash's too, with WM_SYSCOLORCHANGE.
class HighContrastColours {
 public:
  HighContrastColours() {
    for (int i = 0; i < COUNT; ++i) saved_[i] = GetSysColor(ELEMENTS[i]);
    SetSysColors(COUNT, ELEMENTS, THEME);
  }
  ~HighContrastColours() { SetSysColors(COUNT, ELEMENTS, saved_); }

 private:
  static const int COUNT = 4;
  static constexpr INT ELEMENTS[COUNT] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_GRAYTEXT, COLOR_HIGHLIGHT};
  static constexpr COLORREF THEME[COUNT] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0x3F, 0xF2, 0x3F),
                                            RGB(0x1A, 0xEB, 0xFF)};
  COLORREF saved_[COUNT];
};

void DispatchPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The theme comes while the splash is shown, as a user turns it on: the frame is
// painted anew in the system's colours, the picture as it is, the word mark whole
// in the text's colour; turned off again, the splash is as it always was.
TEST(SplashGolden, HighContrastInTheSystemsColours) {
  const float scale = 1.0f;
  g_launcher.scale = scale;
  g_launcher.isFrench = false;
  g_launcher.tick = 0;
  DropLogo();
  const SplashPlacement size = PlaceSplash(scale, 0, 0, 1920, 1080);
  HWND window = OpenSplashWindow(0, 0, size.width, size.height);
  ASSERT_NE(window, nullptr);
  ReportHighContrast(true);
  {
    // The colours' change reaches the window as WM_SYSCOLORCHANGE.
    HighContrastColours colours;
    DispatchPending();
    for (bool french : {false, true}) {
      g_launcher.isFrench = french;
      ExpectAsRecorded(window, french ? L"e1-fr-contrast.png" : L"e1-en-contrast.png", scale);
    }
    // Turned off, as Windows says it.
    ReportHighContrast(false);
    SendMessageW(window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    DispatchPending();
    g_launcher.isFrench = false;
    if (!g_record) ExpectAsRecorded(window, GoldenName(scale, false, true), scale);
  }
  DispatchPending();
  DestroyWindow(window);
  g_launcher.tick = 0;
  DropLogo();
}

}  // namespace

int main(int argc, char** argv) {
  int wideCount = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  for (int i = 1; i < wideCount; ++i) g_record |= lstrcmpW(wide[i], RECORD_ARGUMENT) == 0;
  LocalFree(wide);
  if (!StartSplashTest()) {
    std::fprintf(stderr, "GDI+ did not start\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
