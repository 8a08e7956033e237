#include "install/launch.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "app/launcher_state.h"
#include "install/installer_descendants.h"

void DescribeLaunch(HWND owner, const wchar_t* file, const wchar_t* arguments, const wchar_t* folder,
                    SHELLEXECUTEINFOW& info) {
  info = SHELLEXECUTEINFOW{};
  info.cbSize = sizeof(info);
  // The name comes from the package, outside anyone's signature, and the shell
  // would pick the handler by its extension: "Setup.hta" would be rendered by
  // mshta, a name without extension would find no handler at all. The file was
  // checked as a program, so it runs as one.
  info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpClass = L"exefile";
  info.hwnd = owner;
  info.lpFile = file;
  info.lpParameters = arguments;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
}

LaunchResult LaunchInstaller(HWND window, const PathBuffer& file, const PathBuffer& folder, HANDLE& heldFile) {
  // The installer starts in another process; without this right its first window
  // could stay behind the splash window.
  AllowSetForegroundWindow(ASFW_ANY);

  SHELLEXECUTEINFOW info;
  DescribeLaunch(window, file.text, PathGetArgsW(GetCommandLineW()), folder.text, info);

  // The shell may hand the launch to COM objects, some of which need a
  // single-threaded apartment. Once the window exists, what the apartment needs of
  // the window system is there already, and it comes cheap.
  HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  LaunchResult result = {false, 0};
  BOOL launched = ShellExecuteExW(&info);
  if (!launched) result.errorCode = FailedLaunchCode(GetLastError(), reinterpret_cast<uintptr_t>(info.hInstApp));
  // The apartment is left before the long wait rather than pumped through it: a
  // single-threaded apartment must dispatch messages while it waits, and its hidden
  // window would stand unanswered in front of every broadcast the installer sends.
  // Without it, the thread owns no window, and a plain wait keeps no one waiting.
  // SEE_MASK_NOASYNC has the shell done with the launch before it returns.
  if (SUCCEEDED(apartment)) CoUninitialize();
  if (heldFile != nullptr) CloseHandle(heldFile);
  heldFile = nullptr;
  if (!launched) return result;
  if (info.hProcess != nullptr) {
    // The time goes with the ID: once this handle is closed the ID may name another
    // process, and an installer elevated as another user may refuse to be opened
    // by ID at all.
    PostMessageW(window, WMU_INSTALLER_STARTED, GetProcessId(info.hProcess),
                 LPARAM(ProcessCreationTime(info.hProcess)));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  result.started = true;
  return result;
}
