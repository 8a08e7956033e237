// The sample installer: a window that says which folder it runs from and which
// arguments it got. Three environment variables make it fit for unattended runs:
//   TIRVO_SAMPLE_REPORT       a file to write the same facts into, UTF-8, one per line
//   TIRVO_SAMPLE_CLOSE_AFTER  seconds after which the window closes itself (1 to 600)
//   TIRVO_SAMPLE_START_DELAY  milliseconds to wait before the window shows (0 to 10000),
//                             as a real installer does while it unpacks
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wchar.h>

#include <string>

namespace {

const wchar_t WINDOW_CLASS[] = L"Tirvo.SampleInstaller";
const wchar_t WINDOW_TITLE[] = L"Tirvo sample installer";
const int WINDOW_WIDTH = 640;
const int WINDOW_HEIGHT = 300;
const int MARGIN = 16;
const int LINE_HEIGHT = 22;
const int BUTTON_WIDTH = 96;
const int BUTTON_HEIGHT = 28;
const UINT_PTR TIMER_CLOSE = 1;
const DWORD MAX_CLOSE_AFTER_SECONDS = 600;
const DWORD MAX_START_DELAY_MS = 10000;
const DWORD PATH_UNITS = 32768;  // the longest path Windows hands out

// What the window shows and the report holds, gathered once at start.
struct RunFacts {
  std::wstring program;
  std::wstring folder;
  std::wstring workingFolder;
  std::wstring arguments;          // the command line after the program's name, as received
  std::wstring argumentList;       // the same split the usual way, each in brackets
  int argumentCount;
};

RunFacts g_facts;
DWORD g_closeAfterSeconds;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024];
  DWORD units = GetEnvironmentVariableW(name, value, 1024);
  return units > 0 && units < 1024 ? std::wstring(value, units) : std::wstring();
}

// A whole number from the environment, 0 when absent or not a number, at most max.
DWORD EnvironmentNumber(const wchar_t* name, DWORD max) {
  std::wstring text = Environment(name);
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text.c_str(), &end, 10);
  if (text.empty() || *end != L'\0') return 0;
  return value > max ? max : static_cast<DWORD>(value);
}

void GatherFacts(RunFacts& facts) {
  static wchar_t path[PATH_UNITS];
  // Both calls answer 0 on failure, and a count that fills the buffer when the
  // path did not fit: either way the fact is left empty rather than cut.
  DWORD units = GetModuleFileNameW(nullptr, path, PATH_UNITS);
  facts.program.assign(path, units < PATH_UNITS ? units : 0);
  size_t cut = facts.program.rfind(L'\\');
  facts.folder = cut == std::wstring::npos ? facts.program : facts.program.substr(0, cut);
  units = GetCurrentDirectoryW(PATH_UNITS, path);
  facts.workingFolder.assign(path, units < PATH_UNITS ? units : 0);
  facts.arguments = PathGetArgsW(GetCommandLineW());

  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  facts.argumentCount = list != nullptr && count > 0 ? count - 1 : 0;
  for (int i = 1; i < facts.argumentCount + 1; ++i) {
    facts.argumentList += (i > 1 ? L" [" : L"[") + std::wstring(list[i]) + L"]";
  }
  if (list != nullptr) LocalFree(list);
}

std::string Utf8(const std::wstring& text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                  nullptr);
  std::string result(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &result[0], bytes, nullptr,
                        nullptr);
  }
  return result;
}

// Written once the window is on screen, so a reader that sees the file knows the
// window is up. Written to a temporary name and renamed, so it is never seen half
// written.
void WriteReport(const RunFacts& facts) {
  std::wstring path = Environment(L"TIRVO_SAMPLE_REPORT");
  if (path.empty()) return;
  std::string text = "program=" + Utf8(facts.program) + "\nfolder=" + Utf8(facts.folder) +
                     "\nworking_folder=" + Utf8(facts.workingFolder) + "\narguments=" + Utf8(facts.arguments) +
                     "\nargument_count=" + std::to_string(facts.argumentCount) +
                     "\nargument_list=" + Utf8(facts.argumentList) + "\n";
  std::wstring partial = path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (ok && written == text.size()) MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void AddLabel(HWND window, int line, const std::wstring& text) {
  HWND label = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX |
                                   SS_PATHELLIPSIS, MARGIN, MARGIN + line * LINE_HEIGHT,
                               WINDOW_WIDTH - 3 * MARGIN, LINE_HEIGHT, window, nullptr, nullptr, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

void OnCreate(HWND window) {
  AddLabel(window, 0, L"Tirvo sample installer: nothing is installed.");
  AddLabel(window, 2, L"Running from: " + g_facts.folder);
  AddLabel(window, 3, L"Working folder: " + g_facts.workingFolder);
  AddLabel(window, 4, L"Arguments (" + std::to_wstring(g_facts.argumentCount) + L"): " +
                          (g_facts.arguments.empty() ? std::wstring(L"none") : g_facts.arguments));
  AddLabel(window, 5, L"Split: " + g_facts.argumentList);
  if (g_closeAfterSeconds > 0) {
    AddLabel(window, 7, L"Unattended run: this window closes itself after " + std::to_wstring(g_closeAfterSeconds) +
                            L" s.");
    SetTimer(window, TIMER_CLOSE, g_closeAfterSeconds * 1000, nullptr);
  }
  HWND button = CreateWindowExW(0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                WINDOW_WIDTH - MARGIN * 2 - BUTTON_WIDTH, WINDOW_HEIGHT - MARGIN * 4 - BUTTON_HEIGHT,
                                BUTTON_WIDTH, BUTTON_HEIGHT, window, reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

LRESULT CALLBACK SampleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_TIMER:
      if (wParam == TIMER_CLOSE) DestroyWindow(window);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateSampleWindow(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = SampleWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = WINDOW_CLASS;
  RegisterClassExW(&windowClass);

  RECT workArea = {0, 0, WINDOW_WIDTH, WINDOW_HEIGHT};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  int x = workArea.left + (workArea.right - workArea.left - WINDOW_WIDTH) / 2;
  int y = workArea.top + (workArea.bottom - workArea.top - WINDOW_HEIGHT) / 2;
  return CreateWindowExW(0, WINDOW_CLASS, WINDOW_TITLE, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                         x, y, WINDOW_WIDTH, WINDOW_HEIGHT, nullptr, nullptr, instance, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  GatherFacts(g_facts);
  g_closeAfterSeconds = EnvironmentNumber(L"TIRVO_SAMPLE_CLOSE_AFTER", MAX_CLOSE_AFTER_SECONDS);
  Sleep(EnvironmentNumber(L"TIRVO_SAMPLE_START_DELAY", MAX_START_DELAY_MS));

  HWND window = CreateSampleWindow(instance);
  if (window == nullptr) return 1;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  WriteReport(g_facts);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}
