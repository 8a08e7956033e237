// Looks at a running launcher from outside, for the scripts that drive it:
//   splash_probe rect     waits for the splash window to be shown, moves the
//                         warning box (if one comes within 15 s) off it to the
//                         screen's corner, and prints "left top width height dpi",
//                         the last being this process's LOGPIXELSY; the caller
//                         waits for the uncovered part to be repainted
//   splash_probe dismiss  waits for the launcher's warning box and presses its OK
// Exits 0 on success, 1 when nothing showed up within 15 s.
#include <windows.h>

#include <cstdio>

namespace {

const wchar_t SPLASH_CLASS[] = L"Maubrac.Tirvo.Lanceur";
const wchar_t BOX_CLASS[] = L"#32770";
const wchar_t CAPTION[] = L"Tirvo";
const DWORD WAIT_MS = 15000;
const DWORD POLL_MS = 50;

HWND WaitForWindow(const wchar_t* className) {
  for (DWORD waited = 0; waited < WAIT_MS; waited += POLL_MS) {
    HWND window = FindWindowW(className, CAPTION);
    if (window != nullptr && IsWindowVisible(window)) return window;
    Sleep(POLL_MS);
  }
  return nullptr;
}

int PrintSplashRect() {
  HWND splash = WaitForWindow(SPLASH_CLASS);
  if (splash == nullptr) return 1;
  // The box is centred on the splash; in the corner it leaves all of it to see.
  if (HWND box = WaitForWindow(BOX_CLASS)) {
    SetWindowPos(box, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT r;
  GetWindowRect(splash, &r);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  std::printf("%ld %ld %ld %ld %d\n", r.left, r.top, r.right - r.left, r.bottom - r.top, dpi);
  return 0;
}

int DismissBox() {
  HWND box = WaitForWindow(BOX_CLASS);
  if (box == nullptr) return 1;
  HWND ok = GetDlgItem(box, IDOK);
  if (ok == nullptr) ok = GetDlgItem(box, IDCANCEL);  // a lone OK may carry either ID
  if (ok == nullptr) return 1;
  SendMessageW(ok, BM_CLICK, 0, 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && lstrcmpW(argv[1], L"rect") == 0) return PrintSplashRect();
  if (argc == 2 && lstrcmpW(argv[1], L"dismiss") == 0) return DismissBox();
  std::fprintf(stderr, "usage: splash_probe rect|dismiss\n");
  return 2;
}
