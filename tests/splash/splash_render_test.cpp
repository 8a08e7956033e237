// The splash window painted for real under Wine, read back pixel by pixel.
#include <windows.h>
#include <gdiplus.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/launcher_state.h"
#include "app/startup.h"
#include "splash/logo.h"
#include "splash/splash_frame.h"
#include "splash/splash_layout.h"
#include "splash_window_fixture.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const int WIDTH = 600;
const int HEIGHT = 250;

const uint32_t BACKGROUND = 0x2A2C30;
const uint32_t BORDER = 0x55595F;
const uint32_t TRACK = 0x3A3D42;
const uint32_t INDICATOR = 0x6F8396;

const wchar_t REPORT_FONTS_ARGUMENT[] = L"--report-logo-fonts";

int Channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

bool Near(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  }
  return true;
}

std::string Hex(uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

// The letters' orange, anywhere on its fade into the background.
bool IsOrange(uint32_t rgb) {
  const int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
  return r > 120 && r - b > 70 && 10 * g > 3 * r && 4 * g < 3 * r;
}

bool IsWhite(uint32_t rgb) {
  return Channel(rgb, 16) > 220 && Channel(rgb, 8) > 220 && Channel(rgb, 0) > 220;
}

class SplashRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_launcher.scale = 1.0f;
    g_launcher.isFrench = false;
    g_launcher.tick = 0;
    window_ = OpenSplashWindow(40, 40, WIDTH, HEIGHT);
  }
  static void TearDownTestSuite() { DestroyWindow(window_); }
  void SetUp() override {
    ASSERT_NE(window_, nullptr);
    ASSERT_NE(g_launcher.splashPicture, nullptr) << "the test picture did not decode";
    g_launcher.isFrench = false;
    g_launcher.tick = 0;
  }
  Capture Paint() {
    RepaintSplash(window_);
    Capture capture;
    EXPECT_TRUE(CaptureWindow(window_, &capture));
    return capture;
  }
  static HWND window_;
};
HWND SplashRender::window_ = nullptr;

TEST_F(SplashRender, BackgroundBorderPictureAndProgress) {
  const SplashLayout layout = ComputeSplashLayout(1.0f, WIDTH, HEIGHT, 264, 386);
  const int trackY = static_cast<int>(layout.track.y + 2);
  const struct {
    int tick;
    int indicatorX;  // inside the indicator
    int trackX;      // on the track, outside the indicator
  } cases[] = {{0, 240, 500}, {60, 520, 240}, {120, 240, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE("tick " + std::to_string(c.tick));
    g_launcher.tick = c.tick;
    const Capture shot = Paint();
    ASSERT_EQ(shot.width, WIDTH);
    ASSERT_EQ(shot.height, HEIGHT);
    for (auto p : {std::pair<int, int>{575, 20}, {590, 240}, {180, 120}, {8, 8}}) {
      EXPECT_TRUE(Near(shot.At(p.first, p.second), BACKGROUND))
          << p.first << "," << p.second << " " << Hex(shot.At(p.first, p.second));
    }
    for (auto p : {std::pair<int, int>{0, 0}, {300, 0}, {0, 125}, {599, 125}, {300, 249},
                   {599, 249}}) {
      EXPECT_TRUE(Near(shot.At(p.first, p.second), BORDER))
          << p.first << "," << p.second << " " << Hex(shot.At(p.first, p.second));
    }
    EXPECT_FALSE(Near(shot.At(90, 125), BACKGROUND, 12)) << Hex(shot.At(90, 125));
    EXPECT_TRUE(Near(shot.At(c.indicatorX, trackY), INDICATOR)) << Hex(shot.At(c.indicatorX, trackY));
    EXPECT_TRUE(Near(shot.At(c.trackX, trackY), TRACK)) << Hex(shot.At(c.trackX, trackY));
    // Nothing of the bar just above and below it.
    EXPECT_TRUE(Near(shot.At(c.indicatorX, trackY - 4), BACKGROUND));
    EXPECT_TRUE(Near(shot.At(c.indicatorX, trackY + 4), BACKGROUND));
  }
}

// Under Wine every copy to the window goes to the X server, so a tick repaints the
// bar's rows alone and a paint copies only the rows asked for; a full repaint
// still shows the whole frame. Marks put in the frame's left border show which
// rows reached the window.
TEST_F(SplashRender, ATickRepaintsTheBarsRowsAlone) {
  const SplashLayout layout = ComputeSplashLayout(1.0f, WIDTH, HEIGHT, 264, 386);
  const int trackY = static_cast<int>(layout.track.y + 2);
  Paint();
  SplashFrame& frame = g_launcher.splashFrame;
  ASSERT_NE(frame.barRows, nullptr);
  const uint32_t MARK = 0x123456;
  const int barBottom = frame.barTop + frame.barRowCount;
  const int marked[] = {0, 15, frame.barTop - 1, barBottom, HEIGHT - 1};
  for (int row : marked) frame.pixels[static_cast<size_t>(row) * WIDTH] = 0xFF000000 | MARK;

  g_launcher.tick = 59;
  SendMessageW(window_, WM_TIMER, TIMER_ANIMATION, 0);
  RECT update = {};
  ASSERT_TRUE(GetUpdateRect(window_, &update, FALSE));
  EXPECT_EQ(update.left, 0);
  EXPECT_EQ(update.top, frame.barTop);
  EXPECT_EQ(update.right, WIDTH);
  EXPECT_EQ(update.bottom, barBottom);
  UpdateWindow(window_);
  Capture shot;
  ASSERT_TRUE(CaptureWindow(window_, &shot));
  for (int row : marked) EXPECT_EQ(shot.At(0, row), BORDER) << "row " << row << " was copied";
  // The indicator moved to the swing's far end all the same.
  EXPECT_TRUE(Near(shot.At(520, trackY), INDICATOR)) << Hex(shot.At(520, trackY));
  EXPECT_TRUE(Near(shot.At(240, trackY), TRACK)) << Hex(shot.At(240, trackY));

  // Rows 10 to 19 alone, from their own place in the frame.
  const RECT band = {0, 10, WIDTH, 20};
  InvalidateRect(window_, &band, FALSE);
  UpdateWindow(window_);
  ASSERT_TRUE(CaptureWindow(window_, &shot));
  EXPECT_EQ(shot.At(0, 15), MARK);
  EXPECT_EQ(shot.At(0, 0), BORDER);
  EXPECT_EQ(shot.At(0, frame.barTop - 1), BORDER);

  const Capture whole = Paint();
  for (int row : marked) EXPECT_EQ(whole.At(0, row), MARK) << "row " << row << " was not copied";
  ReleaseSplashFrame();  // the marks go with it
}

TEST_F(SplashRender, LogoShowsOrangeLettersAndAWhiteInitial) {
  const Capture shot = Paint();
  // The logo stands on y = 72 from x = A = 191; the initial reaches a little below.
  int orange = 0, white = 0;
  for (int y = 20; y < 80; ++y) {
    for (int x = 185; x < 420; ++x) {
      orange += IsOrange(shot.At(x, y));
      white += IsWhite(shot.At(x, y));
    }
  }
  EXPECT_GT(orange, 80);
  EXPECT_GT(white, 50);
  // The initial starts right at A: a little ink in the first columns, none before.
  int inkBefore = 0;
  for (int y = 20; y < 80; ++y) inkBefore += !Near(shot.At(188, y), BACKGROUND, 6);
  EXPECT_EQ(inkBefore, 0);
}

TEST_F(SplashRender, FrenchChangesOnlyTheTexts) {
  const Capture english = Paint();
  g_launcher.isFrench = true;
  const Capture french = Paint();
  SavePng(english, L"splash-en.png");
  SavePng(french, L"splash-fr.png");

  const SplashLayout layout = ComputeSplashLayout(1.0f, WIDTH, HEIGHT, 264, 386);
  // Tagline: one line from its origin; explanation: its clipping rectangle.
  const RECT tagline = {static_cast<LONG>(layout.taglineX) - 1,
                        static_cast<LONG>(layout.taglineY) - 1, WIDTH - 1,
                        static_cast<LONG>(layout.taglineY + 2 * layout.taglineEm)};
  const RECT explanation = {static_cast<LONG>(layout.explanation.x) - 1,
                            static_cast<LONG>(layout.explanation.y) - 1,
                            static_cast<LONG>(layout.explanation.x + layout.explanation.width) + 1,
                            static_cast<LONG>(layout.explanation.y + layout.explanation.height) + 1};
  int changedInTagline = 0, changedInExplanation = 0, changedElsewhere = 0;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      if (english.At(x, y) == french.At(x, y)) continue;
      const POINT p = {x, y};
      if (PtInRect(&tagline, p)) {
        ++changedInTagline;
      } else if (PtInRect(&explanation, p)) {
        ++changedInExplanation;
      } else {
        ++changedElsewhere;
      }
    }
  }
  EXPECT_GT(changedInTagline, 20);
  EXPECT_GT(changedInExplanation, 50);
  EXPECT_EQ(changedElsewhere, 0);
}

TEST_F(SplashRender, WithoutAPictureTheColumnMovesLeft) {
  Bitmap* picture = g_launcher.splashPicture;
  g_launcher.splashPicture = nullptr;
  const Capture shot = Paint();
  g_launcher.splashPicture = picture;
  EXPECT_TRUE(Near(shot.At(30, 125), BACKGROUND)) << Hex(shot.At(30, 125));
  // The track now runs from 42 to 576, the indicator on its first 28 %.
  EXPECT_TRUE(Near(shot.At(44, 218), INDICATOR)) << Hex(shot.At(44, 218));
  EXPECT_TRUE(Near(shot.At(40, 218), BACKGROUND)) << Hex(shot.At(40, 218));
  EXPECT_TRUE(Near(shot.At(300, 218), TRACK)) << Hex(shot.At(300, 218));
  int orange = 0;
  for (int y = 20; y < 80; ++y) {
    for (int x = 40; x < 260; ++x) orange += IsOrange(shot.At(x, y));
  }
  EXPECT_GT(orange, 80);
}

TEST_F(SplashRender, ScalesEveryLength) {
  // A window at E = 2 in the same process: the logo is built again for that scale.
  Bitmap* logo = g_launcher.logoBitmap;
  const float offsetX = g_launcher.logoOffsetX, offsetY = g_launcher.logoOffsetY;
  g_launcher.logoBitmap = nullptr;
  g_launcher.scale = 2.0f;
  HWND large = OpenSplashWindow(40, 40, 2 * WIDTH, 2 * HEIGHT);
  ASSERT_NE(large, nullptr);
  Capture shot;
  EXPECT_TRUE(CaptureWindow(large, &shot));
  UINT logoWidth = g_launcher.logoBitmap->GetWidth();
  UINT logoHeight = g_launcher.logoBitmap->GetHeight();
  DestroyWindow(large);
  delete g_launcher.logoBitmap;
  g_launcher.logoBitmap = logo;
  g_launcher.logoOffsetX = offsetX;
  g_launcher.logoOffsetY = offsetY;
  g_launcher.scale = 1.0f;

  // Twice the ink, but the canvas margins (20 canvas pixels, 5 logo pixels) stay.
  EXPECT_NEAR(logoWidth, 2 * logo->GetWidth() - 5, 3);
  EXPECT_NEAR(logoHeight, 2 * logo->GetHeight() - 5, 3);
  const SplashLayout layout = ComputeSplashLayout(2.0f, 2 * WIDTH, 2 * HEIGHT, 264, 386);
  EXPECT_FLOAT_EQ(layout.track.y, 432);
  EXPECT_TRUE(Near(shot.At(400, 436), INDICATOR)) << Hex(shot.At(400, 436));
  EXPECT_TRUE(Near(shot.At(1000, 436), TRACK)) << Hex(shot.At(1000, 436));
  EXPECT_TRUE(Near(shot.At(1000, 429), BACKGROUND)) << Hex(shot.At(1000, 429));
  EXPECT_TRUE(Near(shot.At(1000, 441), BACKGROUND)) << Hex(shot.At(1000, 441));
  EXPECT_FALSE(Near(shot.At(180, 250), BACKGROUND, 12));  // picture, 447 wide from 32
}

TEST_F(SplashRender, LaterPaintsReuseTheLogoAndTheFrame) {
  Paint();
  Bitmap* logo = g_launcher.logoBitmap;
  ASSERT_NE(logo, nullptr);
  const float offsetX = g_launcher.logoOffsetX, offsetY = g_launcher.logoOffsetY;
  const SplashFrame frame = g_launcher.splashFrame;
  ASSERT_NE(frame.bitmap, nullptr);
  // A mark in the frame's top-left border pixel, which only a frame built anew
  // would paint over, whatever addresses its new blocks got.
  const uint32_t MARK = 0x123456;
  g_launcher.splashFrame.pixels[0] = 0xFF000000 | MARK;
  for (int i = 0; i < 3; ++i) {
    ++g_launcher.tick;
    EXPECT_EQ(Paint().At(0, 0), MARK) << "the frame was built again at tick " << g_launcher.tick;
  }
  EXPECT_EQ(g_launcher.logoBitmap, logo);
  EXPECT_EQ(g_launcher.logoOffsetX, offsetX);
  EXPECT_EQ(g_launcher.logoOffsetY, offsetY);
  EXPECT_EQ(g_launcher.splashFrame.bitmap, frame.bitmap);
  EXPECT_EQ(g_launcher.splashFrame.pixels, frame.pixels);
  EXPECT_EQ(g_launcher.splashFrame.indicatorBrush, frame.indicatorBrush);
  // What the frame depends on changes: it is built anew, and the old one released.
  g_launcher.isFrench = true;
  EXPECT_EQ(Paint().At(0, 0), BORDER);
  EXPECT_NE(g_launcher.splashFrame.bitmap, nullptr);
  EXPECT_TRUE(g_launcher.splashFrame.isFrench);
}

// GDI+ allocates its objects on the process heap: live blocks and their bytes.
struct HeapUse {
  size_t blocks = 0;
  size_t bytes = 0;
};

HeapUse ProcessHeapUse() {
  HeapUse use;
  HANDLE heap = GetProcessHeap();
  HeapLock(heap);
  PROCESS_HEAP_ENTRY entry = {};
  while (HeapWalk(heap, &entry)) {
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
      ++use.blocks;
      use.bytes += entry.cbData;
    }
  }
  HeapUnlock(heap);
  return use;
}

SIZE_T PagefileBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
}

TEST_F(SplashRender, AThousandPaintsLeakNothing) {
  for (int i = 0; i < 50; ++i) RepaintSplash(window_);
  const HeapUse heapBefore = ProcessHeapUse();
  const SIZE_T pagefileBefore = PagefileBytes();
  for (int i = 0; i < 1000; ++i) {
    ++g_launcher.tick;
    RepaintSplash(window_);
  }
  const HeapUse heapAfter = ProcessHeapUse();
  const SIZE_T pagefileAfter = PagefileBytes();
  std::printf("heap blocks %zu -> %zu, heap bytes %zu -> %zu, committed %zu -> %zu\n",
              heapBefore.blocks, heapAfter.blocks, heapBefore.bytes, heapAfter.bytes,
              static_cast<size_t>(pagefileBefore), static_cast<size_t>(pagefileAfter));
  // The frame is built once: a paint allocates nothing that outlives it, and one
  // block left behind per paint would show here a thousand times.
  EXPECT_EQ(heapAfter.blocks, heapBefore.blocks);
  EXPECT_LT(heapAfter.bytes, heapBefore.bytes + 64 * 1024);
  EXPECT_LT(pagefileAfter, pagefileBefore + 8 * 1024 * 1024);
}

TEST_F(SplashRender, ReleasingTheFrameGivesBackAllItHeld) {
  Paint();
  ReleaseSplashFrame();
  const HeapUse before = ProcessHeapUse();
  Paint();
  const HeapUse built = ProcessHeapUse();
  ReleaseSplashFrame();
  const HeapUse after = ProcessHeapUse();
  EXPECT_GT(built.bytes, before.bytes + WIDTH * HEIGHT * 4);  // the surface, at least
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(g_launcher.splashFrame.bitmap, nullptr);
  EXPECT_EQ(g_launcher.splashFrame.pixels, nullptr);
}

TEST_F(SplashRender, ABuildReleasesTheFrameBeforeIt) {
  // Each language change builds the frame anew. The first cycle lets GDI+ fill
  // whatever caches it keeps for both texts; a second may then hold no more.
  auto Cycle = [this] {
    for (bool french : {true, false}) {
      g_launcher.isFrench = french;
      Paint();
      EXPECT_EQ(g_launcher.splashFrame.isFrench, french);
    }
  };
  Cycle();
  const HeapUse before = ProcessHeapUse();
  Cycle();
  const HeapUse after = ProcessHeapUse();
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.bytes, before.bytes);
}

// The logo's faces, chosen in a fresh process, because Wine reads its font
// replacements when a process starts.
const wchar_t REPLACEMENTS_KEY[] = L"Software\\Wine\\Fonts\\Replacements";

struct SavedValue {
  const wchar_t* name;
  bool present;
  wchar_t value[256];
};

class LogoFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, REPLACEMENTS_KEY, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    for (int i = 0; i < 4; ++i) {
      Save(LOGO_INITIAL_FONTS[i]);
      Save(LOGO_LETTER_FONTS[i]);
    }
  }
  void TearDown() override {
    for (int i = 0; i < savedCount_; ++i) {
      const SavedValue& s = saved_[i];
      if (s.present) {
        RegSetValueExW(key_, s.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.value),
                       static_cast<DWORD>((lstrlenW(s.value) + 1) * sizeof(wchar_t)));
      } else {
        RegDeleteValueW(key_, s.name);
      }
    }
    RegCloseKey(key_);
  }
  void Save(const wchar_t* name) {
    SavedValue& s = saved_[savedCount_++];
    s.name = name;
    DWORD size = sizeof s.value;
    DWORD type = 0;
    s.present = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(s.value),
                                 &size) == ERROR_SUCCESS &&
                type == REG_SZ;
  }
  // Leaves exactly `mapped` (pairs of name and face) of the eight logo names.
  void MapOnly(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> mapped) {
    for (int i = 0; i < savedCount_; ++i) RegDeleteValueW(key_, saved_[i].name);
    for (const auto& m : mapped) {
      RegSetValueExW(key_, m.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(m.second),
                     static_cast<DWORD>((lstrlenW(m.second) + 1) * sizeof(wchar_t)));
    }
  }
  HKEY key_ = nullptr;
  SavedValue saved_[8];
  int savedCount_ = 0;
};

// Runs this program in font-report mode; its output is "initial|letters".
std::string ReportLogoFonts() {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(program) + L"\" " + REPORT_FONTS_ARGUMENT;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "no pipe";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  std::string output;
  if (started) {
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      output.append(buffer, read);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return started ? output : "not started";
}

std::string FamilyName(GpFontFamily* family) {
  if (family == nullptr) return "(none)";
  wchar_t name[LF_FACESIZE] = {};
  GdipGetFamilyName(family, name, LANG_NEUTRAL);
  char utf8[LF_FACESIZE * 3];
  WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

int PrintLogoFonts() {
  if (StartGdiplus() == 0) return 1;
  GpFontFamily* initial = ChooseFontFamily(LOGO_INITIAL_FONTS);
  GpFontFamily* letters = ChooseFontFamily(LOGO_LETTER_FONTS);
  std::printf("%s|%s\n", FamilyName(initial).c_str(), FamilyName(letters).c_str());
  std::fflush(stdout);
  GdipDeleteFontFamily(initial);
  GdipDeleteFontFamily(letters);
  return 0;
}

TEST_F(LogoFonts, FirstInstalledFaceOfEachListWins) {
  MapOnly({{L"Segoe Script", L"DejaVu Serif"}, {L"Segoe Print", L"DejaVu Sans Mono"},
           {L"Segoe UI Black", L"DejaVu Sans"}, {L"Arial Black", L"Liberation Sans"}});
  EXPECT_EQ(ReportLogoFonts(), "DejaVu Serif|DejaVu Sans");
}

TEST_F(LogoFonts, SegoePrintWhenSegoeScriptIsMissing) {
  MapOnly({{L"Segoe Print", L"DejaVu Sans Mono"}, {L"Comic Sans MS", L"DejaVu Serif"},
           {L"Tahoma", L"Liberation Sans"}});
  EXPECT_EQ(ReportLogoFonts(), "DejaVu Sans Mono|Liberation Sans");
}

TEST_F(LogoFonts, NoneOfTheFourGivesTheGenericSansSerif) {
  MapOnly({});
  GpFontFamily* generic = nullptr;
  ASSERT_EQ(GdipGetGenericFontFamilySansSerif(&generic), Ok)
      << "the prefix maps no generic sans-serif face";
  const std::string name = FamilyName(generic);
  EXPECT_EQ(ReportLogoFonts(), name + "|" + name);
}

}  // namespace

int main(int argc, char** argv) {
  int wideCount = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  if (wideCount == 2 && lstrcmpW(wide[1], REPORT_FONTS_ARGUMENT) == 0) return PrintLogoFonts();
  LocalFree(wide);
  if (!StartSplashTest()) {
    std::fprintf(stderr, "GDI+ did not start\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
