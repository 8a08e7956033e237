// The real launcher's splash as a screen reader meets it, from another process: it
// hears of the splash's client object when the window shows (EVENT_OBJECT_SHOW),
// asks for it (from the event, and by window) and reads its name, its description (the painted tagline and
// explanation, in the interface language) and its one child, a busy progress bar
// with no value. Until it asks, the launcher has not loaded oleacc; then it has,
// from System32. The window's own object, title and class are as they always were.
//
// TIRVO_SETUP_EXE names the launcher; TIRVO_EXPECT_FRENCH=1 when Wine was started
// in French. The launcher runs without a package: it shows its splash and the
// "package missing" box, which is dismissed at the end.
#include <windows.h>
#include <oleacc.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>

#include "text/texts.h"

namespace {

// mingw's IID_IAccessible has the wrong bytes.
const IID ACCESSIBLE_INTERFACE = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const wchar_t SPLASH_CLASS[] = L"Maubrac.Tirvo.Lanceur";
const DWORD WAIT_MS = 20000;

bool ExpectFrench() {
  wchar_t flag[8] = L"";
  return GetEnvironmentVariableW(L"TIRVO_EXPECT_FRENCH", flag, 8) > 0 && flag[0] == L'1';
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);
  return text;
}

std::string Narrow(const std::wstring& text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
  return narrow;
}

// A BSTR property, "<failed 0x...>" when it cannot be had and "<none>" when empty.
template <typename Read>
std::wstring StringOf(Read read) {
  BSTR text = nullptr;
  HRESULT result = read(&text);
  std::wstring value;
  if (FAILED(result)) {
    wchar_t failed[32];
    wsprintfW(failed, L"<failed 0x%08lX>", static_cast<unsigned long>(result));
    value = failed;
  } else {
    value = text != nullptr ? std::wstring(text) : L"<none>";
  }
  SysFreeString(text);
  return value;
}

// Where the launcher's process has oleacc.dll from; empty while it has none.
std::wstring OleaccOf(DWORD process) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
  if (snapshot == INVALID_HANDLE_VALUE) return L"<no snapshot>";
  std::wstring found;
  MODULEENTRY32W module = {};
  module.dwSize = sizeof module;
  for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
    if (lstrcmpiW(module.szModule, L"oleacc.dll") == 0) found = module.szExePath;
  }
  CloseHandle(snapshot);
  return found;
}

// The splash's client object as the show event names it.
struct ShowEvent {
  HWND window;
  LONG object;
  LONG child;
};
ShowEvent g_shown = {nullptr, 0, 0};
DWORD g_launcherProcess = 0;

void CALLBACK OnShow(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if (window == nullptr || g_shown.window != nullptr || object != OBJID_CLIENT) return;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == g_launcherProcess && ClassOf(window) == SPLASH_CLASS) g_shown = {window, object, child};
}

// Dismisses the launcher's warning box, once it is there.
bool DismissBox(DWORD process) {
  for (DWORD waited = 0; waited < WAIT_MS; waited += 50) {
    for (HWND box = FindWindowW(L"#32770", nullptr); box != nullptr; box = FindWindowExW(nullptr, box, L"#32770", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(box, &owner);
      if (owner != process || !IsWindowVisible(box)) continue;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return true;
    }
    Sleep(50);
  }
  return false;
}

class SplashAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t launcher[MAX_PATH] = L"";
    ASSERT_GT(GetEnvironmentVariableW(L"TIRVO_SETUP_EXE", launcher, MAX_PATH), 0u);
    // A folder of its own, with no package beside the launcher.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"tirvo-access-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    copy_ = folder_ + L"\\TirvoSetup.exe";
    ASSERT_TRUE(CopyFileW(launcher, copy_.c_str(), FALSE));
  }

  void TearDown() override {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    DeleteFileW(copy_.c_str());
    RemoveDirectoryW(folder_.c_str());
    CoUninitialize();
  }

  bool Start() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + copy_ + L"\"";
    if (!CreateProcessW(copy_.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(), &startup,
                        &process_)) {
      return false;
    }
    g_launcherProcess = process_.dwProcessId;
    return true;
  }

  // Dismisses the box and waits for the launcher to end; its exit code.
  DWORD End() {
    EXPECT_TRUE(DismissBox(process_.dwProcessId)) << "no warning box";
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, WAIT_MS), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  std::wstring folder_;
  std::wstring copy_;
  PROCESS_INFORMATION process_ = {};
};

TEST_F(SplashAccess, AScreenReaderHearsTheSplashAndReadsItsTextAndBar) {
  const bool french = ExpectFrench();
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, OnShow, 0, 0,
                                       WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  ASSERT_NE(hook, nullptr);
  ASSERT_TRUE(Start());
  // Out-of-context events come through this thread's messages.
  const ULONGLONG deadline = GetTickCount64() + WAIT_MS;
  while (g_shown.window == nullptr && GetTickCount64() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  UnhookWinEvent(hook);
  ASSERT_NE(g_shown.window, nullptr) << "no EVENT_OBJECT_SHOW for the splash's client object";
  EXPECT_EQ(g_shown.child, CHILDID_SELF);
  EXPECT_EQ(OleaccOf(process_.dwProcessId), L"") << "oleacc was loaded before anyone asked";

  IAccessible* splash = nullptr;
  VARIANT self;
  VariantInit(&self);
  ASSERT_EQ(AccessibleObjectFromEvent(g_shown.window, g_shown.object, g_shown.child, &splash, &self), S_OK);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(StringOf([&](BSTR* t) { return splash->get_accName(self, t); }), L"Tirvo");
  const std::wstring description =
      std::wstring(GetText(TXT_TAGLINE, french)) + L"\n" + GetText(TXT_CHECKING, french);
  EXPECT_EQ(Narrow(StringOf([&](BSTR* t) { return splash->get_accDescription(self, t); })), Narrow(description));
  VARIANT role;
  VariantInit(&role);
  EXPECT_EQ(splash->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);

  LONG children = 0;
  EXPECT_EQ(splash->get_accChildCount(&children), S_OK);
  EXPECT_EQ(children, 1);
  VARIANT found[1];
  LONG obtained = 0;
  EXPECT_EQ(AccessibleChildren(splash, 0, 1, found, &obtained), S_OK);
  ASSERT_EQ(obtained, 1);
  ASSERT_EQ(found[0].vt, VT_I4) << "the bar is a simple element of the splash";
  const VARIANT bar = found[0];
  EXPECT_EQ(splash->get_accRole(bar, &role), S_OK);
  EXPECT_EQ(role.vt, VT_I4);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_PROGRESSBAR);
  VARIANT state;
  VariantInit(&state);
  EXPECT_EQ(splash->get_accState(bar, &state), S_OK);
  EXPECT_TRUE(state.lVal & STATE_SYSTEM_BUSY);
  EXPECT_FALSE(state.lVal & STATE_SYSTEM_INVISIBLE);
  BSTR value = nullptr;
  EXPECT_TRUE(FAILED(splash->get_accValue(bar, &value)) || value == nullptr) << "the wait has no known length";
  SysFreeString(value);
  // The bar lies inside the window, in its lower part, where it is painted.
  LONG x = 0, y = 0, width = 0, height = 0;
  EXPECT_EQ(splash->accLocation(&x, &y, &width, &height, bar), S_OK);
  RECT window;
  GetWindowRect(g_shown.window, &window);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_GT(x, window.left);
  EXPECT_LT(x + width, window.right);
  EXPECT_GT(y, (window.top + window.bottom) / 2);
  EXPECT_LT(y + height, window.bottom);
  VARIANT hit;
  VariantInit(&hit);
  EXPECT_EQ(splash->accHitTest(x + width / 2, y + height / 2, &hit), S_OK);
  EXPECT_EQ(hit.vt, VT_I4);
  EXPECT_EQ(hit.lVal, bar.lVal);
  splash->Release();

  // Asked for by window, as a reader that looks without waiting for the event does.
  IAccessible* client = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(g_shown.window, static_cast<DWORD>(OBJID_CLIENT), ACCESSIBLE_INTERFACE,
                                       reinterpret_cast<void**>(&client)),
            S_OK);
  EXPECT_EQ(StringOf([&](BSTR* t) { return client->get_accName(self, t); }), L"Tirvo");
  EXPECT_EQ(Narrow(StringOf([&](BSTR* t) { return client->get_accDescription(self, t); })), Narrow(description));
  client->Release();

  // Taken when asked for, and from System32 alone.
  std::wstring oleacc = OleaccOf(process_.dwProcessId);
  for (wchar_t& c : oleacc) c = static_cast<wchar_t>(towlower(c));
  EXPECT_EQ(Narrow(oleacc), "c:\\windows\\system32\\oleacc.dll");

  // The window itself is as it was, and its object is the system's.
  EXPECT_EQ(TextOf(g_shown.window), L"Tirvo");
  IAccessible* frame = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(g_shown.window, static_cast<DWORD>(OBJID_WINDOW), ACCESSIBLE_INTERFACE,
                                       reinterpret_cast<void**>(&frame)),
            S_OK);
  // Wine's proxy for the window answers little more than E_NOTIMPL; what matters is
  // that the answer is not the client object's.
  EXPECT_NE(StringOf([&](BSTR* t) { return frame->get_accDescription(self, t); }), description);
  frame->Release();

  EXPECT_EQ(End(), 0u);
}

}  // namespace
