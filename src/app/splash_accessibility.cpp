#include "app/splash_accessibility.h"

#include <oleacc.h>

#include <new>

#include "app/launcher_state.h"
#include "dll_loading/system_function.h"
#include "text/texts.h"

namespace {

// mingw's library gives IID_IAccessible wrong bytes, with which every call that
// names it answers E_NOINTERFACE.
const IID ACCESSIBLE_INTERFACE = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The progress bar, the client object's one child: a simple element, answered for
// by its parent under this child ID.
const LONG PROGRESS_BAR_CHILD = 1;

// The description holds the tagline, a line feed and the explanation.
const int DESCRIPTION_UNITS = 512;

typedef HRESULT(WINAPI* CreateStdAccessibleObjectFunction)(HWND, LONG, REFIID, void**);
typedef LRESULT(WINAPI* LresultFromObjectFunction)(REFIID, WPARAM, LPUNKNOWN);
typedef BSTR(WINAPI* SysAllocStringFunction)(const OLECHAR*);

// Taken by hand on the first request rather than imported: even a delay import
// bound at start-up would load oleacc, and the libraries behind it, into every run.
struct AccessibilityFunctions {
  bool tried;
  bool ready;
  CreateStdAccessibleObjectFunction createStdAccessibleObject;
  LresultFromObjectFunction lresultFromObject;
  SysAllocStringFunction sysAllocString;
};
AccessibilityFunctions g_functions = {};

// Once per process. The client object's reference crosses to the client through
// COM, so the UI thread joins an apartment now, the first time one is needed; a
// thread that is in one already keeps it.
bool LoadAccessibilityFunctions() {
  if (g_functions.tried) return g_functions.ready;
  g_functions.tried = true;
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return false;
  HMODULE oleacc = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  HMODULE oleaut32 = LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  g_functions.ready = oleacc != nullptr && oleaut32 != nullptr &&
                      FindSystemFunction(oleacc, "CreateStdAccessibleObject", g_functions.createStdAccessibleObject) &&
                      FindSystemFunction(oleacc, "LresultFromObject", g_functions.lresultFromObject) &&
                      FindSystemFunction(oleaut32, "SysAllocString", g_functions.sysAllocString);
  return g_functions.ready;
}

enum class Part { SELF, PROGRESS_BAR, NONE };

Part PartOf(const VARIANT& child) {
  if (child.vt != VT_I4) return Part::NONE;
  if (child.lVal == CHILDID_SELF) return Part::SELF;
  if (child.lVal == PROGRESS_BAR_CHILD) return Part::PROGRESS_BAR;
  return Part::NONE;
}

void SetChild(VARIANT* result, LONG child) {
  result->vt = VT_I4;
  result->lVal = child;
}

void SetEmpty(VARIANT* result) { result->vt = VT_EMPTY; }

// The client object: the system's proxy for the window's client area answers what
// is the window's (parent, focus, location, ...), and this object adds the name,
// the description and the progress bar. Lives on the UI thread, which alone calls
// it, through the window's messages.
class SplashAccessible final : public IAccessible {
 public:
  SplashAccessible(HWND window, IAccessible* standard) : references_(1), window_(window), standard_(standard) {}

  HWND Window() const { return window_; }

  // From now on every call fails: the window and the proxy are gone.
  void Forget() {
    if (standard_ != nullptr) standard_->Release();
    standard_ = nullptr;
    window_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) || IsEqualIID(id, ACCESSIBLE_INTERFACE)) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      Forget();
      delete this;
    }
    return left;
  }

  // Clients call IAccessible directly; there is no type library to dispatch by.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (standard_ == nullptr) return CO_E_OBJNOTCONNECTED;
    return standard_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    if (standard_ == nullptr) return CO_E_OBJNOTCONNECTED;
    *count = 1;
    return S_OK;
  }
  // The progress bar is a simple element: no object of its own.
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (standard_ == nullptr) return CO_E_OBJNOTCONNECTED;
    return PartOf(child) == Part::PROGRESS_BAR ? S_FALSE : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    switch (Check(child)) {
      case Part::SELF: return Text(GetText(TXT_PRODUCT, g_launcher.isFrench), name);
      case Part::PROGRESS_BAR: return S_FALSE;
      case Part::NONE: break;
    }
    return Failure();
  }
  // The wait has no known length: the bar shows that something goes on, not how far.
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    switch (Check(child)) {
      case Part::SELF: return standard_->get_accValue(child, value);
      case Part::PROGRESS_BAR: return DISP_E_MEMBERNOTFOUND;
      case Part::NONE: break;
    }
    return Failure();
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (description == nullptr) return E_POINTER;
    *description = nullptr;
    switch (Check(child)) {
      case Part::SELF: {
        wchar_t text[DESCRIPTION_UNITS];
        lstrcpynW(text, GetText(TXT_TAGLINE, g_launcher.isFrench), DESCRIPTION_UNITS);
        lstrcatW(text, L"\n");
        lstrcatW(text, GetText(TXT_CHECKING, g_launcher.isFrench));
        return Text(text, description);
      }
      case Part::PROGRESS_BAR: return S_FALSE;
      case Part::NONE: break;
    }
    return Failure();
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    SetEmpty(role);
    switch (Check(child)) {
      case Part::SELF: return standard_->get_accRole(child, role);
      case Part::PROGRESS_BAR: SetChild(role, ROLE_SYSTEM_PROGRESSBAR); return S_OK;
      case Part::NONE: break;
    }
    return Failure();
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    SetEmpty(state);
    switch (Check(child)) {
      case Part::SELF: return standard_->get_accState(child, state);
      case Part::PROGRESS_BAR: {
        LONG bits = STATE_SYSTEM_BUSY | STATE_SYSTEM_READONLY;
        if (!IsWindowVisible(window_)) bits |= STATE_SYSTEM_INVISIBLE;
        SetChild(state, bits);
        return S_OK;
      }
      case Part::NONE: break;
    }
    return Failure();
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    if (help == nullptr) return E_POINTER;
    *help = nullptr;
    return ForSelf(child, [&] { return standard_->get_accHelp(child, help); });
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    if (file == nullptr || topic == nullptr) return E_POINTER;
    *file = nullptr;
    *topic = 0;
    return ForSelf(child, [&] { return standard_->get_accHelpTopic(file, child, topic); });
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    if (shortcut == nullptr) return E_POINTER;
    *shortcut = nullptr;
    return ForSelf(child, [&] { return standard_->get_accKeyboardShortcut(child, shortcut); });
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    SetEmpty(focus);
    if (standard_ == nullptr) return CO_E_OBJNOTCONNECTED;
    return standard_->get_accFocus(focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection == nullptr) return E_POINTER;
    SetEmpty(selection);
    if (standard_ == nullptr) return CO_E_OBJNOTCONNECTED;
    return standard_->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action == nullptr) return E_POINTER;
    *action = nullptr;
    return ForSelf(child, [&] { return standard_->get_accDefaultAction(child, action); });
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return ForSelf(child, [&] { return standard_->accSelect(flags, child); });
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    *left = *top = *width = *height = 0;
    switch (Check(child)) {
      case Part::SELF: return standard_->accLocation(left, top, width, height, child);
      case Part::PROGRESS_BAR: {
        RECT bar;
        if (!ProgressBarOnScreen(&bar)) return S_FALSE;
        *left = bar.left;
        *top = bar.top;
        *width = bar.right - bar.left;
        *height = bar.bottom - bar.top;
        return S_OK;
      }
      case Part::NONE: break;
    }
    return Failure();
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    SetEmpty(end);
    switch (Check(start)) {
      case Part::SELF:
        if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
          SetChild(end, PROGRESS_BAR_CHILD);
          return S_OK;
        }
        return standard_->accNavigate(direction, start, end);
      case Part::PROGRESS_BAR: return S_FALSE;  // an only child has no siblings
      case Part::NONE: break;
    }
    return Failure();
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* found) override {
    if (found == nullptr) return E_POINTER;
    SetEmpty(found);
    if (standard_ == nullptr) return CO_E_OBJNOTCONNECTED;
    RECT bar;
    const POINT point = {x, y};
    if (ProgressBarOnScreen(&bar) && PtInRect(&bar, point)) {
      SetChild(found, PROGRESS_BAR_CHILD);
      return S_OK;
    }
    return standard_->accHitTest(x, y, found);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return ForSelf(child, [&] { return standard_->accDoDefaultAction(child); });
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~SplashAccessible() = default;

  // Which part a call is about; NONE too once the window is gone.
  Part Check(const VARIANT& child) const { return standard_ == nullptr ? Part::NONE : PartOf(child); }
  HRESULT Failure() const { return standard_ == nullptr ? CO_E_OBJNOTCONNECTED : E_INVALIDARG; }

  // A property that the window has and the progress bar has not.
  template <typename Call>
  HRESULT ForSelf(const VARIANT& child, Call call) {
    switch (Check(child)) {
      case Part::SELF: return call();
      case Part::PROGRESS_BAR: return S_FALSE;
      case Part::NONE: break;
    }
    return Failure();
  }

  static HRESULT Text(const wchar_t* text, BSTR* result) {
    *result = g_functions.sysAllocString(text);
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // The track, in screen pixels, as the kept frame lays it out; false before the
  // first paint has laid it out.
  bool ProgressBarOnScreen(RECT* bar) const {
    const SplashFrame& frame = g_launcher.splashFrame;
    if (frame.bitmap == nullptr) return false;
    const SplashRect& track = frame.layout.track;
    POINT corners[2] = {{static_cast<LONG>(track.x), static_cast<LONG>(track.y)},
                        {static_cast<LONG>(track.x + track.width + 0.5f),
                         static_cast<LONG>(track.y + track.height + 0.5f)}};
    MapWindowPoints(window_, HWND_DESKTOP, corners, 2);
    SetRect(bar, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    return true;
  }

  ULONG references_;
  HWND window_;
  IAccessible* standard_;
};

// The object of the window that asked last; the run has one window.
SplashAccessible* g_object = nullptr;

void ReleaseObject() {
  if (g_object == nullptr) return;
  // Remote clients' references go too: they get disconnection errors, and the
  // object is freed now rather than when the last of them lets go.
  g_object->Forget();
  CoDisconnectObject(g_object, 0);
  g_object->Release();
  g_object = nullptr;
}

SplashAccessible* ObjectFor(HWND window) {
  if (g_object != nullptr && g_object->Window() == window) return g_object;
  ReleaseObject();
  IAccessible* standard = nullptr;
  if (FAILED(g_functions.createStdAccessibleObject(window, OBJID_CLIENT, ACCESSIBLE_INTERFACE,
                                                   reinterpret_cast<void**>(&standard)))) {
    return nullptr;
  }
  g_object = new (std::nothrow) SplashAccessible(window, standard);
  if (g_object == nullptr) standard->Release();
  return g_object;
}

}  // namespace

LRESULT OnGetObject(HWND window, WPARAM wParam, LPARAM lParam) {
  // On 64-bit Windows the object ID comes sign-extended.
  if (static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT) && LoadAccessibilityFunctions()) {
    if (SplashAccessible* object = ObjectFor(window)) {
      return g_functions.lresultFromObject(ACCESSIBLE_INTERFACE, wParam, object);
    }
  }
  return DefWindowProcW(window, WM_GETOBJECT, wParam, lParam);
}

void AnnounceSplashToScreenReaders(HWND window) {
  NotifyWinEvent(EVENT_OBJECT_SHOW, window, OBJID_CLIENT, CHILDID_SELF);
}

void ForgetSplashAccessibility(HWND window) {
  if (g_object != nullptr && g_object->Window() == window) ReleaseObject();
}
