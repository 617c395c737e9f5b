// The stand-in runtime: the export the program's loader calls and the
// environment, controller, web view and settings objects behind it. Each
// call is recorded (recorder.h); completions and events reach the program
// later, through a message window on its UI thread, as a real runtime's do.
// The objects live as long as the process: reference counts are kept for
// QueryInterface's sake but nothing is freed.
#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "page_side.h"
#include "page_view.h"
#include "recorder.h"
#include "window/webview2/webview2_abi.h"

namespace standin {
namespace {

using namespace webview2;

constexpr HRESULT kOk = S_OK;
// Carries a heap-allocated std::function in lParam. Runtime::post gives it away and queueProcedure
// deletes it after running it.
constexpr UINT kRunWork = WM_APP + 7;

bool sameIid(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// Copies a string into memory the caller must free with CoTaskMemFree, as COM expects of a
// returned string. The extra character is the terminator: L"abc" takes (3 + 1) * 2 = 8 bytes. The
// result is null when the allocation fails.
LPWSTR taskMemCopy(const std::wstring& text) {
  std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// --- slots the program is not expected to call ---------------------------
// Every slot left unset in a vtable below is filled with one of these, so a
// call that lands in a wrong slot is recorded instead of crashing. (They
// ignore their arguments; under the x64 convention the caller cleans up.)
enum InterfaceId {
  kEnvironment,
  kController,
  kWebView,
  kSettings,
  kMessageArgs,
  kPermissionArgs,
  kNavigationStartingArgs,
  kContentLoadingArgs,
  kNavigationCompletedArgs,
  kProcessFailedArgs,
  kLaterWebView,
};
// Indexed by InterfaceId, so the two lists must keep the same order; an entry added to one needs
// its partner at the same place in the other.
const wchar_t* const kInterfaceNames[] = {L"ICoreWebView2Environment",
                                          L"ICoreWebView2Controller",
                                          L"ICoreWebView2",
                                          L"ICoreWebView2Settings",
                                          L"ICoreWebView2WebMessageReceivedEventArgs",
                                          L"ICoreWebView2PermissionRequestedEventArgs",
                                          L"ICoreWebView2NavigationStartingEventArgs",
                                          L"ICoreWebView2ContentLoadingEventArgs",
                                          L"ICoreWebView2NavigationCompletedEventArgs",
                                          L"ICoreWebView2ProcessFailedEventArgs",
                                          L"ICoreWebView2_19"};

// A separate function is instantiated for each interface and slot, because the slot number cannot
// be learned from the call itself. A call to slot 5 of kController, for example, records
// "ICoreWebView2Controller" and 5, then answers E_NOTIMPL.
template <int Interface, int Slot>
HRESULT STDMETHODCALLTYPE unexpectedSlot() {
  record("unexpected", {kInterfaceNames[Interface], Slot});
  return E_NOTIMPL;
}

template <int Interface, class Vtbl, std::size_t... Slots>
void fillUnset(Vtbl& vtbl, std::index_sequence<Slots...>) {
  auto** table = reinterpret_cast<void**>(&vtbl);
  ((table[Slots] = table[Slots]
                       ? table[Slots]
                       : reinterpret_cast<void*>(&unexpectedSlot<Interface, static_cast<int>(Slots)>)),
   ...);
}

template <int Interface, class Vtbl>
void fillUnset(Vtbl& vtbl) {
  // The slot count comes from the size of the table: 88 bytes with 8-byte pointers make 11 slots,
  // numbered 0 to 10. A member added to the vtable type is thus covered without a change here.
  fillUnset<Interface>(vtbl, std::make_index_sequence<sizeof(Vtbl) / sizeof(void*)>());
}

// --- one object with one facet per interface ------------------------------
class Runtime;
// Set by the first call of the exported entry point and never deleted. The functions in the
// vtables reach the shared state through it, since a facet holds nothing but its vtable pointer.
Runtime* theRuntime = nullptr;  // one stand-in per process, as one runtime per environment

// A COM interface pointer is the address of a vtable pointer, so the address of a Facet can be
// handed out as the interface itself.
template <class Vtbl>
struct Facet {
  const Vtbl* vtbl;
};

// IUnknown for a facet: its own interface id and IUnknown.
template <class Self>
HRESULT STDMETHODCALLTYPE queryFacet(Self* self, REFIID iid, void** out, const IID& own) {
  // An unknown interface id clears the caller's pointer before E_NOINTERFACE is returned, so the
  // caller is not left with an old value. On success the same facet is returned and no count
  // changes, which fits the constant answers of addRefFacet and releaseFacet below.
  if (out == nullptr) return E_POINTER;
  if (sameIid(iid, own) || sameIid(iid, IID_IUnknownInterface)) {
    *out = self;
    return kOk;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
template <class Self>
ULONG STDMETHODCALLTYPE addRefFacet(Self*) {
  // A constant rather than a count. The facets outlive all callers, and the event arguments live
  // on the stack of the function that raises the event, so no AddRef can prolong them: a handler
  // may use its arguments only until its Invoke returns.
  return 2;
}
template <class Self>
ULONG STDMETHODCALLTYPE releaseFacet(Self*) {
  return 1;
}

struct Handler {
  // Drawn from one counter for all events, so a token belongs to a single subscription whatever
  // the event.
  long long token;
  IUnknown* object;  // AddRef'd; its Invoke is slot 3
};

// Stands between the program and the page. Calls from the program arrive through the vtable
// functions further down, which record them and pass them to page_; what the page does comes back
// through the PageEvents overrides, which record it, update the state kept here and invoke the
// program's handlers. The handler lists, the current address and the delayed work have no lock, so
// all of this belongs on the UI thread; post is the way in from another one.
class Runtime : public PageEvents {
 public:
  Runtime();

  HRESULT createEnvironment(BOOL flag, int kind, LPCWSTR userDataFolder,
                            ICoreWebView2EnvironmentOptions* options,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

  // Interface pointers of the facets.
  ICoreWebView2Environment* environment() {
    // The cast relies on the vtable pointer being the facet's first and only member. The same
    // holds for the three accessors below.
    return reinterpret_cast<ICoreWebView2Environment*>(&environment_);
  }
  ICoreWebView2Controller* controller() { return reinterpret_cast<ICoreWebView2Controller*>(&controller_); }
  ICoreWebView2* webView() { return reinterpret_cast<ICoreWebView2*>(&webView_); }
  ICoreWebView2Settings* settings() { return reinterpret_cast<ICoreWebView2Settings*>(&settings_); }

  // Hands the work to the thread that owns the queue window, where it runs once that thread's
  // message loop gets to it. It may be called from another thread, as the scripted page does when
  // it follows batches, and work posted from one thread runs in the order posted.
  void post(std::function<void()> work) {
    PostMessageW(queue_, kRunWork, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
  }
  // The same, after `delay` milliseconds (a timer on the same queue).
  void postLater(std::function<void()> work, UINT delay) {
    // The timer id is the entry's position counted from 1, because id 0 is not usable: the first
    // delayed work sits at delayed_[0] and gets timer 1. Entries are not erased after they ran, or
    // the ids of timers still pending would point at the wrong work.
    delayed_.push_back(std::move(work));
    SetTimer(queue_, delayed_.size(), delay, nullptr);
  }

  // STANDIN_FAIL's add:<Event> refuses that subscription, as a runtime
  // would a handler it cannot take (or as a slot declared in the wrong
  // place might answer).
  static bool refuses(const char* addName) {
    // "add_ContentLoading" becomes "ContentLoading" and is looked up as the switch
    // "add:ContentLoading". The name must start with the four characters "add_", and it is widened
    // character by character, which is right for ASCII names.
    const std::string event = std::string(addName).substr(4);  // past "add_"
    if (!failSwitch(L"add:" + std::wstring(event.begin(), event.end()))) return false;
    record(addName, {L"refused"});
    return true;
  }
  // Stores the handler under the event's add_ name, the same key the raising side looks up. The
  // reference taken here keeps the program's object alive while it is in the list. The first
  // subscription gets token 1, so 0 never names one.
  long long subscribe(const char* event, void* handler) {
    auto* object = static_cast<IUnknown*>(handler);
    long long token = ++lastToken_;
    record(event, {token});
    if (object) object->AddRef();
    handlers_[event].push_back({token, object});
    return token;
  }
  void unsubscribe(const char* event, EventRegistrationToken token) {
    record(event, {static_cast<long long>(token.value)});
    auto& list = handlers_[event];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->token == token.value) {
        list.erase(it);
        break;
      }
    }
  }

  // PageEvents: the page posted a string; the page asked for a permission.
  void messageFromPage(const std::wstring& text, const std::wstring& source) override;
  void permissionRequested(int kind, const std::wstring& uri) override;
  void navigationStarting(std::uint64_t id, const std::wstring& uri, bool redirected,
                          bool userInitiated) override;
  void contentLoading(std::uint64_t id, bool errorPage, const std::wstring& source) override;
  void navigationCompleted(std::uint64_t id, bool success, int status) override;
  void processFailed(int kind) override;
  void alert(const std::wstring& text) override;
  void audioPlaying(bool playing) override;
  void pageMuted(bool muted) override;
  void newBrowserVersion() override;
  void documentScriptRan(const std::wstring& id, const std::wstring& source) override {
    record("DocumentScriptRan", {id, source});
  }
  void pageFrame(const std::string& image) override {
    // Frames that arrive before a controller was asked for have no window to go to and are dropped
    // without a record. A frame that cannot be decoded leaves the earlier one on screen and is
    // recorded by its size.
    if (child_ && !showFrame(child_, image))
      record("FrameUnreadable", {static_cast<long long>(image.size())});
  }

  // Calls Invoke(webView, args) on every handler of an event.
  template <class HandlerType, class Args>
  void raise(const char* event, Args* args) {
    // Walks a copy of the list, because a handler may subscribe or unsubscribe while it runs and
    // that would invalidate an iterator into the real one. A handler added meanwhile first hears
    // the next event; one removed meanwhile may still be called for this one. With no subscriber
    // nothing happens.
    for (const Handler& handler : std::vector<Handler>(handlers(event))) {
      auto* typed = reinterpret_cast<HandlerType*>(handler.object);
      typed->lpVtbl->Invoke(typed, webView(), args);
    }
  }

  // Null until createController makes it. The vtable functions that use it are reached through the
  // controller, which the program gets only after that.
  HWND child_ = nullptr;
  // Changes when content starts loading, not when a navigation starts, so during a navigation's
  // start it still names the old document. It also stands in for a message's or permission
  // request's source when that is empty.
  std::wstring source_;  // the current document's address
  // Its size gives out the script ids. Removing a script leaves its entry here, so an id is never
  // used twice; the scripts that really run are kept by page_.
  std::vector<std::wstring> documentScripts_;
  std::unique_ptr<PageSide> page_;
  // Stays true once set, so that a second environment keeps using the engine page already running.
  bool engineStarted_ = false;
  // Indexed like kSettingNames; all nine settings start enabled.
  BOOL settingsValues_[9] = {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
  // The audio and memory state of the later web view interfaces.
  BOOL muted_ = FALSE;
  BOOL playingAudio_ = FALSE;
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memoryLevel_ = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;

 private:
  // The child window shows the page and passes the user's input to it.
  static LRESULT CALLBACK childProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window procedure has no object of its own, so it goes through theRuntime. Without a page,
    // input is swallowed but painting still works.
    PageSide* page = theRuntime && theRuntime->page_ ? theRuntime->page_.get() : nullptr;
    // The casts keep the sign. With the mouse captured, a point can lie left of or above the
    // window: a low word of 0xFFFB must read as -5, not 65531. The values mean something only for
    // the mouse messages.
    const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    switch (message) {
      case WM_PAINT: paintFrame(window); return 0;
      // Claims the background is erased, since paintFrame covers the whole client area; erasing
      // first would make each new frame flicker.
      case WM_ERASEBKGND: return 1;
      // A page takes every key, as a browser's window does: a message loop
      // that asks IsDialogMessage would otherwise keep Tab and Enter (and
      // the arrows) for dialog navigation, and the page would never see them.
      case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
      case WM_DESTROY: dropFrame(window); break;
      case WM_SIZE:
        if (page) page->resize(LOWORD(lParam), HIWORD(lParam));
        break;
      case WM_LBUTTONDOWN:
        SetFocus(window);
        // Keeps the drag and the button's release coming here even when the pointer leaves the
        // window; otherwise the page could see a "down" without its "up".
        SetCapture(window);
        if (page) page->pointer(L"down", x, y);
        return 0;
      case WM_LBUTTONUP:
        ReleaseCapture();
        if (page) page->pointer(L"up", x, y);
        return 0;
      case WM_MOUSEMOVE:
        // Only drags with the left button held are passed on; plain hovering is not.
        if (page && (wParam & MK_LBUTTON)) page->pointer(L"move", x, y);
        return 0;
      case WM_CHAR:
        // Control characters such as Enter (0x0D), Tab (0x09) and Backspace (0x08) are left out as
        // text, because they already reach the page as keys through WM_KEYDOWN.
        if (page && wParam >= 0x20) page->typeText(std::wstring(1, static_cast<wchar_t>(wParam)));
        return 0;
      case WM_KEYDOWN:
      case WM_KEYUP:
        if (page) page->key(static_cast<int>(wParam), message == WM_KEYDOWN);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static LRESULT CALLBACK queueProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunWork) {
      // Takes back the ownership that post put into the message, so the function is freed after it
      // ran.
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
      (*work)();
      return 0;
    }
    // theRuntime is still null while the constructor creates this window, and the id must be one
    // that postLater gave out: with two entries, only 1 and 2 are accepted.
    if (message == WM_TIMER && theRuntime && wParam >= 1 && wParam <= theRuntime->delayed_.size()) {
      // A Windows timer repeats until it is killed. This comes before the work runs because the
      // work may call into the program and pump messages there, which could fire the same timer
      // again.
      KillTimer(window, wParam);
      // Moved out first, as the work may itself call postLater, and the growing vector would then
      // move the function while it is running.
      std::function<void()> work = std::move(theRuntime->delayed_[wParam - 1]);
      if (work) work();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  Facet<ICoreWebView2EnvironmentVtbl> environment_;
  Facet<ICoreWebView2ControllerVtbl> controller_;
  Facet<ICoreWebView2Vtbl> webView_;
  Facet<ICoreWebView2SettingsVtbl> settings_;
  // Belongs to the thread that constructed the runtime, and posted work and timers run there. If
  // that thread stops pumping messages, no completion reaches the program.
  HWND queue_ = nullptr;
  std::vector<std::function<void()>> delayed_;
  long long lastToken_ = 0;
  std::vector<std::pair<std::string, std::vector<Handler>>> handlerLists_;
  struct HandlerTable {
    std::vector<std::pair<std::string, std::vector<Handler>>> lists;
    std::vector<Handler>& operator[](const std::string& name) {
      for (auto& entry : lists) {
        if (entry.first == name) return entry.second;
      }
      // A name seen for the first time gets an empty list, so looking up an event nobody
      // subscribed to is harmless. Adding a name can move the other lists, so do not hold a
      // reference from here across a lookup of another name.
      lists.push_back({name, {}});
      return lists.back().second;
    }
  } handlers_;

 public:
  std::vector<Handler>& handlers(const char* event) { return handlers_[event]; }
};

// --- ICoreWebView2Environment ----------------------------------------------
using EnvironmentSelf = ICoreWebView2Environment;
HRESULT STDMETHODCALLTYPE environmentQuery(EnvironmentSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2Environment);
}

HRESULT STDMETHODCALLTYPE createController(
    EnvironmentSelf*, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // Records whether the parent is a live window at this moment, beside its handle, since that
  // cannot be told from the record later.
  record("CreateCoreWebView2Controller",
         {static_cast<long long>(reinterpret_cast<INT_PTR>(parent)), static_cast<bool>(IsWindow(parent))});
  if (handler == nullptr) return E_POINTER;
  // The child starts with no size at all and shows nothing until putBounds places it. It is
  // created even when the controller is going to be refused, since the switch is read only
  // afterwards.
  Runtime& runtime = *theRuntime;
  // The parent gets its child window before the call returns.
  runtime.child_ = CreateWindowExW(0, L"StandInWebView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
  // The handler must survive until the queued completion runs, possibly after the program dropped
  // its own reference; the Release after Invoke balances this.
  handler->lpVtbl->AddRef(handler);
  bool fail = failSwitch(L"controller");
  runtime.post([handler, fail] {
    Runtime& r = *theRuntime;
    HRESULT result = fail ? E_FAIL : kOk;
    record("ControllerCompleted", {static_cast<long long>(result)});
    // A refused controller is reported as E_FAIL with a null pointer, through the same handler and
    // just as late as a success, although the call itself returned S_OK.
    handler->lpVtbl->Invoke(handler, result, fail ? nullptr : r.controller());
    handler->lpVtbl->Release(handler);
  });
  return kOk;
}

std::wstring thisModulePath();

// The runtime's version is the name of the versioned folder it was laid out
// in (<version>\EBWebView\x64\EmbeddedBrowserWebView.dll), as a real one's.
std::wstring runtimeVersion() {
  std::wstring path = thisModulePath();
  for (int up = 0; up < 3; ++up) path.erase(path.find_last_of(L"\\/"));
  return path.substr(path.find_last_of(L"\\/") + 1);
}

HRESULT STDMETHODCALLTYPE getBrowserVersionString(EnvironmentSelf*, LPWSTR* out) {
  const std::wstring version = runtimeVersion();
  record("get_BrowserVersionString", {version});
  if (out == nullptr) return E_POINTER;
  *out = taskMemCopy(version);
  return kOk;
}

constexpr char kAddNewBrowserVersionAvailable[] = "add_NewBrowserVersionAvailable";
HRESULT STDMETHODCALLTYPE
addNewBrowserVersionAvailable(EnvironmentSelf*, ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                              EventRegistrationToken* token) {
  // Checked before anything is stored, since a subscription whose token cannot be returned could
  // never be removed. A refused subscription leaves the caller's token as it was.
  if (token == nullptr) return E_POINTER;
  if (Runtime::refuses(kAddNewBrowserVersionAvailable)) return E_FAIL;
  token->value = theRuntime->subscribe(kAddNewBrowserVersionAvailable, handler);
  return kOk;
}
HRESULT STDMETHODCALLTYPE removeNewBrowserVersionAvailable(EnvironmentSelf*, EventRegistrationToken token) {
  record("remove_NewBrowserVersionAvailable", {static_cast<long long>(token.value)});
  // Searches the list of the add_ name, where subscribe put the handler. A token that is not there
  // removes nothing and the call still succeeds.
  std::erase_if(theRuntime->handlers(kAddNewBrowserVersionAvailable),
                [&](const Handler& h) { return h.token == token.value; });
  return kOk;
}

// Left non-const because slots not named here start out null and are filled in by fillUnset,
// before the first interface pointer is handed out. The other vtables below work the same way.
ICoreWebView2EnvironmentVtbl environmentVtbl = {
    .QueryInterface = &environmentQuery,
    .AddRef = &addRefFacet<EnvironmentSelf>,
    .Release = &releaseFacet<EnvironmentSelf>,
    .CreateCoreWebView2Controller = &createController,
    .get_BrowserVersionString = &getBrowserVersionString,
    .add_NewBrowserVersionAvailable = &addNewBrowserVersionAvailable,
    .remove_NewBrowserVersionAvailable = &removeNewBrowserVersionAvailable,
};

// --- ICoreWebView2Controller -----------------------------------------------
using ControllerSelf = ICoreWebView2Controller;
HRESULT STDMETHODCALLTYPE controllerQuery(ControllerSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2Controller);
}
HRESULT STDMETHODCALLTYPE putIsVisible(ControllerSelf*, BOOL visible) {
  record("put_IsVisible", {visible != FALSE});
  // The window is really hidden or shown, so a test can look at the window itself as well as at
  // the record.
  ShowWindow(theRuntime->child_, visible ? SW_SHOW : SW_HIDE);
  return kOk;
}
HRESULT STDMETHODCALLTYPE putBounds(ControllerSelf*, RECT bounds) {
  // The parent's client size is recorded next to the bounds, so a reader of the record can tell
  // whether the page covers its parent at that moment.
  RECT parent{};
  GetClientRect(GetParent(theRuntime->child_), &parent);
  record("put_Bounds",
         {static_cast<int>(bounds.left), static_cast<int>(bounds.top), static_cast<int>(bounds.right),
          static_cast<int>(bounds.bottom), static_cast<int>(parent.right - parent.left),
          static_cast<int>(parent.bottom - parent.top)});
  // The bounds hold edges while MoveWindow wants a size: left 10, top 20, right 110, bottom 70
  // gives 100 by 50. A change of size sends the child WM_SIZE, and that is how the page learns of
  // it.
  MoveWindow(theRuntime->child_, bounds.left, bounds.top, bounds.right - bounds.left,
             bounds.bottom - bounds.top, TRUE);
  return kOk;
}
HRESULT STDMETHODCALLTYPE moveFocus(ControllerSelf*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  record("MoveFocus", {static_cast<int>(reason)});
  // The reason is only recorded; whichever it is, the focus goes to the child window, which then
  // receives the keys for the page.
  SetFocus(theRuntime->child_);
  return kOk;
}
HRESULT STDMETHODCALLTYPE addAcceleratorKeyPressed(ControllerSelf*,
                                                   ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                   EventRegistrationToken* token) {
  if (token == nullptr) return E_POINTER;
  if (Runtime::refuses("add_AcceleratorKeyPressed")) return E_FAIL;
  token->value = theRuntime->subscribe("add_AcceleratorKeyPressed", handler);
  return kOk;
}
HRESULT STDMETHODCALLTYPE removeAcceleratorKeyPressed(ControllerSelf*, EventRegistrationToken token) {
  theRuntime->unsubscribe("remove_AcceleratorKeyPressed", token);
  return kOk;
}
HRESULT STDMETHODCALLTYPE notifyParentMoved(ControllerSelf*) {
  record("NotifyParentWindowPositionChanged");
  return kOk;
}
// --- the browser process ----------------------------------------------------
// With STANDIN_BROWSER_LINGER_MS the environment starts a stand-in browser
// process: rundll32 running this DLL's StandInBrowserProcess, which ends that
// many milliseconds after the controller is closed or the program's process
// has ended, as a real browser process outlives its host for a moment, and
// records BrowserProcessExited. get_BrowserProcessId gives its id; without
// the variable there is none, and the call answers E_NOTIMPL.
DWORD browserProcessId = 0;
HANDLE browserCloseEvent = nullptr;

void startBrowserProcess() {
  const std::wstring linger = standin::environment(L"STANDIN_BROWSER_LINGER_MS");
  // A process id other than 0 means one is already running, so a second environment in the same
  // program shares it.
  if (linger.empty() || browserProcessId != 0) return;
  // The program's process id in the name keeps programs that run at the same time from signalling
  // each other's browser.
  const std::wstring eventName = L"Local\\standin-browser-" + std::to_wstring(GetCurrentProcessId());
  // Created before the process that opens it by name. It is a manual-reset event and stays set, so
  // a Close that comes before the other process begins to wait is not lost.
  browserCloseEvent = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring rundll32 = std::wstring(system) + L"\\rundll32.exe";
  // Gives rundll32 the DLL and the export, then the three words StandInBrowserProcess parses, in
  // its order. With a linger of 500 in process 1234 they are "Local\standin-browser-1234 500
  // 1234". The text sits in a writable string because CreateProcessW may modify its command line.
  std::wstring commandLine = L"rundll32.exe \"" + thisModulePath() + L"\",StandInBrowserProcess " +
                             eventName + L" " + linger + L" " + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(rundll32.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started))
    return;
  // Closing these handles does not end the process; it goes on by itself and is known from here on
  // only by its id. Had the start failed, the id would still be 0 and getBrowserProcessId would
  // answer E_NOTIMPL.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  browserProcessId = started.dwProcessId;
  record("BrowserProcessStarted", {static_cast<long long>(browserProcessId)});
}

HRESULT STDMETHODCALLTYPE closeController(ControllerSelf*) {
  record("Close");
  if (browserCloseEvent) SetEvent(browserCloseEvent);
  return kOk;
}
HRESULT STDMETHODCALLTYPE getCoreWebView2(ControllerSelf*, ICoreWebView2** out) {
  record("get_CoreWebView2");
  if (out == nullptr) return E_POINTER;
  *out = theRuntime->webView();
  return kOk;
}

ICoreWebView2ControllerVtbl controllerVtbl = {
    .QueryInterface = &controllerQuery,
    .AddRef = &addRefFacet<ControllerSelf>,
    .Release = &releaseFacet<ControllerSelf>,
    .put_IsVisible = &putIsVisible,
    .put_Bounds = &putBounds,
    .MoveFocus = &moveFocus,
    .add_AcceleratorKeyPressed = &addAcceleratorKeyPressed,
    .remove_AcceleratorKeyPressed = &removeAcceleratorKeyPressed,
    .NotifyParentWindowPositionChanged = &notifyParentMoved,
    .Close = &closeController,
    .get_CoreWebView2 = &getCoreWebView2,
};

// --- ICoreWebView2 ---------------------------------------------------------
using WebViewSelf = ICoreWebView2;
HRESULT queryLaterWebView(REFIID iid, void** out);
HRESULT STDMETHODCALLTYPE webViewQuery(WebViewSelf* self, REFIID iid, void** out) {
  // Asks for the later interfaces first. E_NOINTERFACE covers both an id that is not theirs and
  // one a switch refuses; in either case queryFacet then decides, and clears the caller's pointer
  // if it does not know the id.
  if (HRESULT later = queryLaterWebView(iid, out); later != E_NOINTERFACE) return later;
  return queryFacet(self, iid, out, IID_ICoreWebView2);
}
HRESULT STDMETHODCALLTYPE getSettings(WebViewSelf*, ICoreWebView2Settings** out) {
  record("get_Settings");
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The caller's pointer is already null here, so a failed read leaves it no settings object to
  // use by mistake.
  if (failSwitch(L"settings-read")) return E_FAIL;
  *out = theRuntime->settings();
  return kOk;
}
HRESULT STDMETHODCALLTYPE getBrowserProcessId(WebViewSelf*, UINT32* out) {
  record("get_BrowserProcessId", {static_cast<long long>(browserProcessId)});
  if (out == nullptr) return E_POINTER;
  *out = browserProcessId;
  // The id is written even when the answer is E_NOTIMPL, and is then 0.
  return browserProcessId != 0 ? kOk : E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE getSource(WebViewSelf*, LPWSTR* out) {
  record("get_Source", {theRuntime->source_});
  if (out == nullptr) return E_POINTER;
  *out = taskMemCopy(theRuntime->source_);
  return kOk;
}
HRESULT STDMETHODCALLTYPE navigate(WebViewSelf*, LPCWSTR uri) {
  // Recorded before the check, so a null address shows up in the record as JSON null. With the
  // scripted page the navigation's events come from the queue, after this call has returned.
  record("Navigate", {uri});
  if (uri == nullptr) return E_INVALIDARG;
  theRuntime->page_->navigate(uri);
  return kOk;
}

// Makes the add and remove functions of one event, with the exact signatures its vtable slots
// need. The names are template arguments, which cannot be string literals; that is why they are
// the named arrays below.
template <const char* AddName, const char* RemoveName, class HandlerType>
struct Event {
  static HRESULT STDMETHODCALLTYPE add(WebViewSelf*, HandlerType* handler, EventRegistrationToken* token) {
    // The same order as for the other subscriptions: a missing token first, then the switch that
    // refuses, and only then a stored handler.
    if (token == nullptr) return E_POINTER;
    if (Runtime::refuses(AddName)) return E_FAIL;
    token->value = theRuntime->subscribe(AddName, handler);
    return kOk;
  }
  static HRESULT STDMETHODCALLTYPE remove(WebViewSelf*, EventRegistrationToken token) {
    theRuntime->unsubscribe(RemoveName, token);
    return kOk;
  }
};
// An add_ name serves three ends: it is written to the record, it is the key of the handler list,
// and the part after "add_" is what STANDIN_FAIL matches. Subscribing and raising must therefore
// use the same text.
constexpr char kAddNavigationStarting[] = "add_NavigationStarting";
constexpr char kRemoveNavigationStarting[] = "remove_NavigationStarting";
constexpr char kAddContentLoading[] = "add_ContentLoading";
constexpr char kRemoveContentLoading[] = "remove_ContentLoading";
constexpr char kAddProcessFailed[] = "add_ProcessFailed";
constexpr char kRemoveProcessFailed[] = "remove_ProcessFailed";
using NavigationStartingEvent =
    Event<kAddNavigationStarting, kRemoveNavigationStarting, ICoreWebView2NavigationStartingEventHandler>;
using ContentLoadingEvent =
    Event<kAddContentLoading, kRemoveContentLoading, ICoreWebView2ContentLoadingEventHandler>;
using ProcessFailedEvent =
    Event<kAddProcessFailed, kRemoveProcessFailed, ICoreWebView2ProcessFailedEventHandler>;
constexpr char kAddNavigationCompleted[] = "add_NavigationCompleted";
constexpr char kRemoveNavigationCompleted[] = "remove_NavigationCompleted";
constexpr char kAddPermissionRequested[] = "add_PermissionRequested";
constexpr char kRemovePermissionRequested[] = "remove_PermissionRequested";
constexpr char kAddWebMessageReceived[] = "add_WebMessageReceived";
constexpr char kRemoveWebMessageReceived[] = "remove_WebMessageReceived";
constexpr char kAddWebResourceRequested[] = "add_WebResourceRequested";
constexpr char kRemoveWebResourceRequested[] = "remove_WebResourceRequested";
using NavigationCompletedEvent =
    Event<kAddNavigationCompleted, kRemoveNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler>;
using PermissionRequestedEvent =
    Event<kAddPermissionRequested, kRemovePermissionRequested, ICoreWebView2PermissionRequestedEventHandler>;
using WebMessageReceivedEvent =
    Event<kAddWebMessageReceived, kRemoveWebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler>;
using WebResourceRequestedEvent = Event<kAddWebResourceRequested, kRemoveWebResourceRequested,
                                        ICoreWebView2WebResourceRequestedEventHandler>;

// Each script is kept under its number (1 for the first added) as its id.
// The completion comes later, from the queue; STANDIN_FAIL's add-script:<n>
// makes the n-th call complete with E_FAIL and no id, keeping nothing.
HRESULT STDMETHODCALLTYPE addScript(
    WebViewSelf*, LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  Runtime& runtime = *theRuntime;
  // A number is used up by each call, even one with a null script or one that is refused: when the
  // second call is refused, the third still gets id 3. A test can thus name a call by its
  // position.
  runtime.documentScripts_.push_back(script ? script : L"");
  int index = static_cast<int>(runtime.documentScripts_.size());
  record("AddScriptToExecuteOnDocumentCreated", {script, handler != nullptr, index});
  if (script == nullptr) return E_INVALIDARG;
  const std::wstring id = std::to_wstring(index);
  const bool refused = failSwitch(L"add-script:" + id);
  // The page has the script before the completion is queued, so a Navigate made without waiting
  // for the id already runs it.
  if (!refused) runtime.page_->addDocumentScript(id, script);
  if (handler == nullptr) return kOk;
  handler->lpVtbl->AddRef(handler);
  // The id is captured as a string of its own, which keeps the pointer given to Invoke valid for
  // the length of that call.
  runtime.post([handler, id, refused] {
    const HRESULT result = refused ? E_FAIL : kOk;
    record("AddScriptCompleted", {static_cast<long long>(result), refused ? Arg(nullptr) : Arg(id)});
    handler->lpVtbl->Invoke(handler, result, refused ? nullptr : id.c_str());
    handler->lpVtbl->Release(handler);
  });
  return kOk;
}
// STANDIN_FAIL's remove-script refuses every removal, keeping the script.
HRESULT STDMETHODCALLTYPE removeScript(WebViewSelf*, LPCWSTR id) {
  if (id == nullptr) return E_INVALIDARG;
  if (failSwitch(L"remove-script")) {
    record("RemoveScriptToExecuteOnDocumentCreated", {id, L"refused"});
    return E_FAIL;
  }
  // The page side knows which scripts are still in place. An id it does not have, or with the
  // scripted page one removed before, gives E_INVALIDARG.
  const bool removed = theRuntime->page_->removeDocumentScript(id);
  record("RemoveScriptToExecuteOnDocumentCreated", {id, removed});
  return removed ? kOk : E_INVALIDARG;
}
HRESULT STDMETHODCALLTYPE executeScript(WebViewSelf*, LPCWSTR script,
                                        ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  record("ExecuteScript", {script, handler != nullptr});
  if (script == nullptr) return E_INVALIDARG;
  // The handler is declared only by name: an IUnknown whose slot 3 is
  // Invoke(HRESULT, LPCWSTR resultAsJson).
  struct CompletedVtbl {
    // Takes the place of QueryInterface, AddRef and Release, so that Invoke lands in slot 3.
    void* unknown[3];
    HRESULT(STDMETHODCALLTYPE* Invoke)(void* self, HRESULT errorCode, LPCWSTR resultAsJson);
  };
  // Stays empty when the program gave no handler, so a page side has to test it before calling it.
  std::function<void(const std::wstring&)> done;
  if (handler) {
    auto* object = reinterpret_cast<IUnknown*>(handler);
    object->AddRef();
    // Holds a bare pointer with one counted reference and gives that up at the end, so it may run
    // at most once. Under a page side that never calls it, the reference is simply kept.
    done = [object](const std::wstring& json) {
      record("ExecuteScriptCompleted", {json});
      // The first word of a COM object is its vtable pointer; reading it through the local struct
      // reaches Invoke without the interface's full declaration.
      auto* vtbl = *reinterpret_cast<CompletedVtbl**>(object);
      vtbl->Invoke(object, kOk, json.c_str());
      object->Release();
    };
  }
  theRuntime->page_->executeScript(script, std::move(done));
  return kOk;
}
HRESULT STDMETHODCALLTYPE postWebMessageAsString(WebViewSelf*, LPCWSTR text) {
  record("PostWebMessageAsString", {text});
  if (text == nullptr) return E_INVALIDARG;
  // Text and JSON go by separate calls to the page, because there the first arrives as a string
  // and the second as the value it describes.
  theRuntime->page_->postMessageToPage(text);
  return kOk;
}
HRESULT STDMETHODCALLTYPE postWebMessageAsJson(WebViewSelf*, LPCWSTR json) {
  record("PostWebMessageAsJson", {json});
  if (json == nullptr) return E_INVALIDARG;
  theRuntime->page_->postJsonToPage(json);
  return kOk;
}

// Its entries are also copied into the table of the later web view, so a method changed here
// changes there too.
ICoreWebView2Vtbl webViewVtbl = {
    .QueryInterface = &webViewQuery,
    .AddRef = &addRefFacet<WebViewSelf>,
    .Release = &releaseFacet<WebViewSelf>,
    .get_Settings = &getSettings,
    .get_Source = &getSource,
    .Navigate = &navigate,
    .add_NavigationStarting = &NavigationStartingEvent::add,
    .remove_NavigationStarting = &NavigationStartingEvent::remove,
    .add_ContentLoading = &ContentLoadingEvent::add,
    .remove_ContentLoading = &ContentLoadingEvent::remove,
    .add_NavigationCompleted = &NavigationCompletedEvent::add,
    .remove_NavigationCompleted = &NavigationCompletedEvent::remove,
    .add_PermissionRequested = &PermissionRequestedEvent::add,
    .remove_PermissionRequested = &PermissionRequestedEvent::remove,
    .add_ProcessFailed = &ProcessFailedEvent::add,
    .remove_ProcessFailed = &ProcessFailedEvent::remove,
    .AddScriptToExecuteOnDocumentCreated = &addScript,
    .RemoveScriptToExecuteOnDocumentCreated = &removeScript,
    .ExecuteScript = &executeScript,
    .PostWebMessageAsJson = &postWebMessageAsJson,
    .PostWebMessageAsString = &postWebMessageAsString,
    .add_WebMessageReceived = &WebMessageReceivedEvent::add,
    .remove_WebMessageReceived = &WebMessageReceivedEvent::remove,
    .get_BrowserProcessId = &getBrowserProcessId,
    .add_WebResourceRequested = &WebResourceRequestedEvent::add,
    .remove_WebResourceRequested = &WebResourceRequestedEvent::remove,
};

// --- ICoreWebView2Settings -------------------------------------------------
using SettingsSelf = ICoreWebView2Settings;
HRESULT STDMETHODCALLTYPE settingsQuery(SettingsSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2Settings);
}
// The position ties three things together: the name here, the value in settingsValues_ and the
// template argument in settingsVtbl. Index 3, for example, is IsStatusBarEnabled in all of them,
// so a new order has to be made in all of them.
const char* const kSettingNames[] = {
    "IsScriptEnabled",       "IsWebMessageEnabled",  "AreDefaultScriptDialogsEnabled",
    "IsStatusBarEnabled",    "AreDevToolsEnabled",   "AreDefaultContextMenusEnabled",
    "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled"};
template <int Index>
HRESULT STDMETHODCALLTYPE getSetting(SettingsSelf*, BOOL* value) {
  // The joined name is a temporary that lives until the end of this statement, long enough because
  // record copies it into its line.
  record((std::string("get_") + kSettingNames[Index]).c_str());
  if (value == nullptr) return E_POINTER;
  *value = theRuntime->settingsValues_[Index];
  return kOk;
}
template <int Index>
HRESULT STDMETHODCALLTYPE putSetting(SettingsSelf*, BOOL value) {
  record((std::string("put_") + kSettingNames[Index]).c_str(), {value != FALSE});
  // The attempt is already recorded; a refused write keeps the old value, which the matching
  // getter goes on returning.
  if (failSwitch(L"settings-write")) return E_FAIL;
  theRuntime->settingsValues_[Index] = value;
  return kOk;
}

ICoreWebView2SettingsVtbl settingsVtbl = {
    .QueryInterface = &settingsQuery,
    .AddRef = &addRefFacet<SettingsSelf>,
    .Release = &releaseFacet<SettingsSelf>,
    .get_IsScriptEnabled = &getSetting<0>,
    .put_IsScriptEnabled = &putSetting<0>,
    .get_IsWebMessageEnabled = &getSetting<1>,
    .put_IsWebMessageEnabled = &putSetting<1>,
    .get_AreDefaultScriptDialogsEnabled = &getSetting<2>,
    .put_AreDefaultScriptDialogsEnabled = &putSetting<2>,
    .get_IsStatusBarEnabled = &getSetting<3>,
    .put_IsStatusBarEnabled = &putSetting<3>,
    .get_AreDevToolsEnabled = &getSetting<4>,
    .put_AreDevToolsEnabled = &putSetting<4>,
    .get_AreDefaultContextMenusEnabled = &getSetting<5>,
    .put_AreDefaultContextMenusEnabled = &putSetting<5>,
    .get_AreHostObjectsAllowed = &getSetting<6>,
    .put_AreHostObjectsAllowed = &putSetting<6>,
    .get_IsZoomControlEnabled = &getSetting<7>,
    .put_IsZoomControlEnabled = &putSetting<7>,
    .get_IsBuiltInErrorPageEnabled = &getSetting<8>,
    .put_IsBuiltInErrorPageEnabled = &putSetting<8>,
};

// --- ICoreWebView2WebMessageReceivedEventArgs --------------------------------
struct MessageArgs {
  // Must remain the first member. The program holds a pointer to this struct as if it were the
  // interface, and argsOf casts that pointer back; the other argument structs below depend on the
  // same layout.
  const ICoreWebView2WebMessageReceivedEventArgsVtbl* vtbl;
  std::wstring text;
  std::wstring source;
};
using MessageArgsSelf = ICoreWebView2WebMessageReceivedEventArgs;
MessageArgs* argsOf(MessageArgsSelf* self) { return reinterpret_cast<MessageArgs*>(self); }
HRESULT STDMETHODCALLTYPE messageArgsQuery(MessageArgsSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2WebMessageReceivedEventArgs);
}
HRESULT STDMETHODCALLTYPE messageSource(MessageArgsSelf* self, LPWSTR* out) {
  record("args.get_Source");
  if (out == nullptr) return E_POINTER;
  *out = taskMemCopy(argsOf(self)->source);
  return kOk;
}
HRESULT STDMETHODCALLTYPE messageAsJson(MessageArgsSelf* self, LPWSTR* out) {
  record("args.get_WebMessageAsJson");
  if (out == nullptr) return E_POINTER;
  *out = taskMemCopy(L"\"" + argsOf(self)->text + L"\"");  // the stand-in posts plain texts only
  return kOk;
}
HRESULT STDMETHODCALLTYPE messageAsString(MessageArgsSelf* self, LPWSTR* out) {
  record("args.TryGetWebMessageAsString");
  // Messages are held as strings here, so asking for the string form never fails for another kind
  // of value.
  if (out == nullptr) return E_POINTER;
  *out = taskMemCopy(argsOf(self)->text);
  return kOk;
}
ICoreWebView2WebMessageReceivedEventArgsVtbl messageArgsVtbl = {
    .QueryInterface = &messageArgsQuery,
    .AddRef = &addRefFacet<MessageArgsSelf>,
    .Release = &releaseFacet<MessageArgsSelf>,
    .get_Source = &messageSource,
    .get_WebMessageAsJson = &messageAsJson,
    .TryGetWebMessageAsString = &messageAsString,
};

// --- ICoreWebView2PermissionRequestedEventArgs ------------------------------
struct PermissionArgs {
  const ICoreWebView2PermissionRequestedEventArgsVtbl* vtbl;
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind;
  // Starts as the default and is changed by putPermissionState. All handlers of one request share
  // this struct, so the last one to set a state decides.
  COREWEBVIEW2_PERMISSION_STATE state;
};
using PermissionArgsSelf = ICoreWebView2PermissionRequestedEventArgs;
PermissionArgs* permissionOf(PermissionArgsSelf* self) { return reinterpret_cast<PermissionArgs*>(self); }
HRESULT STDMETHODCALLTYPE permissionArgsQuery(PermissionArgsSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2PermissionRequestedEventArgs);
}
HRESULT STDMETHODCALLTYPE permissionUri(PermissionArgsSelf* self, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = taskMemCopy(permissionOf(self)->uri);
  return kOk;
}
HRESULT STDMETHODCALLTYPE permissionKind(PermissionArgsSelf* self, COREWEBVIEW2_PERMISSION_KIND* out) {
  if (out == nullptr) return E_POINTER;
  *out = permissionOf(self)->kind;
  return kOk;
}
HRESULT STDMETHODCALLTYPE permissionState(PermissionArgsSelf* self, COREWEBVIEW2_PERMISSION_STATE* out) {
  if (out == nullptr) return E_POINTER;
  *out = permissionOf(self)->state;
  return kOk;
}
HRESULT STDMETHODCALLTYPE putPermissionState(PermissionArgsSelf* self, COREWEBVIEW2_PERMISSION_STATE state) {
  record("args.put_State", {static_cast<int>(state)});
  // Only stored here; permissionRequested reads it once the handlers have returned.
  permissionOf(self)->state = state;
  return kOk;
}
ICoreWebView2PermissionRequestedEventArgsVtbl permissionArgsVtbl = {
    .QueryInterface = &permissionArgsQuery,
    .AddRef = &addRefFacet<PermissionArgsSelf>,
    .Release = &releaseFacet<PermissionArgsSelf>,
    .get_Uri = &permissionUri,
    .get_PermissionKind = &permissionKind,
    .get_State = &permissionState,
    .put_State = &putPermissionState,
};

// --- navigation and process-failure event arguments ---------------------------
struct NavigationStartingArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* vtbl;
  // Shared by the start, any redirects, the content and the end of one navigation, so the program
  // can match these events.
  std::uint64_t id;
  std::wstring uri;
  BOOL redirected;
  BOOL userInitiated;
};
using StartingSelf = ICoreWebView2NavigationStartingEventArgs;
NavigationStartingArgs* startingOf(StartingSelf* self) {
  return reinterpret_cast<NavigationStartingArgs*>(self);
}
HRESULT STDMETHODCALLTYPE startingQuery(StartingSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2NavigationStartingEventArgs);
}
HRESULT STDMETHODCALLTYPE startingUri(StartingSelf* self, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = taskMemCopy(startingOf(self)->uri);
  return kOk;
}
HRESULT STDMETHODCALLTYPE startingUserInitiated(StartingSelf* self, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = startingOf(self)->userInitiated;
  return kOk;
}
HRESULT STDMETHODCALLTYPE startingRedirected(StartingSelf* self, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = startingOf(self)->redirected;
  return kOk;
}
HRESULT STDMETHODCALLTYPE startingId(StartingSelf* self, UINT64* out) {
  if (out == nullptr) return E_POINTER;
  *out = startingOf(self)->id;
  return kOk;
}
ICoreWebView2NavigationStartingEventArgsVtbl startingArgsVtbl = {
    .QueryInterface = &startingQuery,
    .AddRef = &addRefFacet<StartingSelf>,
    .Release = &releaseFacet<StartingSelf>,
    .get_Uri = &startingUri,
    .get_IsUserInitiated = &startingUserInitiated,
    .get_IsRedirected = &startingRedirected,
    .get_NavigationId = &startingId,
};

struct ContentLoadingArgs {
  const ICoreWebView2ContentLoadingEventArgsVtbl* vtbl;
  std::uint64_t id;
  BOOL errorPage;
};
using LoadingSelf = ICoreWebView2ContentLoadingEventArgs;
ContentLoadingArgs* loadingOf(LoadingSelf* self) { return reinterpret_cast<ContentLoadingArgs*>(self); }
HRESULT STDMETHODCALLTYPE loadingQuery(LoadingSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2ContentLoadingEventArgs);
}
HRESULT STDMETHODCALLTYPE loadingErrorPage(LoadingSelf* self, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = loadingOf(self)->errorPage;
  return kOk;
}
HRESULT STDMETHODCALLTYPE loadingId(LoadingSelf* self, UINT64* out) {
  if (out == nullptr) return E_POINTER;
  *out = loadingOf(self)->id;
  return kOk;
}
ICoreWebView2ContentLoadingEventArgsVtbl loadingArgsVtbl = {
    .QueryInterface = &loadingQuery,
    .AddRef = &addRefFacet<LoadingSelf>,
    .Release = &releaseFacet<LoadingSelf>,
    .get_IsErrorPage = &loadingErrorPage,
    .get_NavigationId = &loadingId,
};

struct NavigationCompletedArgs {
  const ICoreWebView2NavigationCompletedEventArgsVtbl* vtbl;
  std::uint64_t id;
  BOOL success;
  // Kept as a plain number and turned into the enum only when asked for, so a status given in a
  // test's load plan passes through unchanged.
  int status;
};
using CompletedSelf = ICoreWebView2NavigationCompletedEventArgs;
NavigationCompletedArgs* completedOf(CompletedSelf* self) {
  return reinterpret_cast<NavigationCompletedArgs*>(self);
}
HRESULT STDMETHODCALLTYPE completedQuery(CompletedSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2NavigationCompletedEventArgs);
}
HRESULT STDMETHODCALLTYPE completedSuccess(CompletedSelf* self, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = completedOf(self)->success;
  return kOk;
}
HRESULT STDMETHODCALLTYPE completedStatus(CompletedSelf* self, COREWEBVIEW2_WEB_ERROR_STATUS* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(completedOf(self)->status);
  return kOk;
}
HRESULT STDMETHODCALLTYPE completedId(CompletedSelf* self, UINT64* out) {
  if (out == nullptr) return E_POINTER;
  *out = completedOf(self)->id;
  return kOk;
}
ICoreWebView2NavigationCompletedEventArgsVtbl completedArgsVtbl = {
    .QueryInterface = &completedQuery,
    .AddRef = &addRefFacet<CompletedSelf>,
    .Release = &releaseFacet<CompletedSelf>,
    .get_IsSuccess = &completedSuccess,
    .get_WebErrorStatus = &completedStatus,
    .get_NavigationId = &completedId,
};

struct ProcessFailedArgs {
  const ICoreWebView2ProcessFailedEventArgsVtbl* vtbl;
  int kind;
};
using FailedSelf = ICoreWebView2ProcessFailedEventArgs;
HRESULT STDMETHODCALLTYPE failedQuery(FailedSelf* self, REFIID iid, void** out) {
  return queryFacet(self, iid, out, IID_ICoreWebView2ProcessFailedEventArgs);
}
HRESULT STDMETHODCALLTYPE failedKind(FailedSelf* self, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(reinterpret_cast<ProcessFailedArgs*>(self)->kind);
  return kOk;
}
ICoreWebView2ProcessFailedEventArgsVtbl failedArgsVtbl = {
    .QueryInterface = &failedQuery,
    .AddRef = &addRefFacet<FailedSelf>,
    .Release = &releaseFacet<FailedSelf>,
    .get_ProcessFailedKind = &failedKind,
};

// --- ICoreWebView2_8 and ICoreWebView2_19: audio and the memory target -------
// One vtable for both (the later interface extends the earlier); its
// ICoreWebView2 slots are the web view's own. STANDIN_FAIL's no-webview8 and
// no-webview19 make an older runtime that answers E_NOINTERFACE (without
// ICoreWebView2_8 there is no ICoreWebView2_19 either).
using LaterSelf = ICoreWebView2_19;
using AudioSelf = ICoreWebView2_8;
// Empty until fillLaterWebViewVtbl runs. The facet below stores only its address, so it can be set
// up before the table has any content.
ICoreWebView2_19Vtbl laterWebViewVtbl = {};
Facet<ICoreWebView2_19Vtbl> laterWebView{&laterWebViewVtbl};

HRESULT queryLaterWebView(REFIID iid, void** out) {
  const bool asks8 = sameIid(iid, IID_ICoreWebView2_8);
  const bool asks19 = sameIid(iid, IID_ICoreWebView2_19);
  // Leaves the caller's pointer alone: this answer means "not one of mine", and the caller goes on
  // to try the other interfaces.
  if (!asks8 && !asks19) return E_NOINTERFACE;
  if (out == nullptr) return E_POINTER;
  // no-webview8 turns down both ids, no-webview19 only the later one: with just the latter set, a
  // request for ICoreWebView2_8 is still answered and one for ICoreWebView2_19 is not.
  const bool answered = !failSwitch(L"no-webview8") && !(asks19 && failSwitch(L"no-webview19"));
  record("QueryInterface", {asks8 ? L"ICoreWebView2_8" : L"ICoreWebView2_19", answered});
  *out = answered ? static_cast<void*>(&laterWebView) : nullptr;
  return answered ? kOk : E_NOINTERFACE;
}
HRESULT STDMETHODCALLTYPE laterQuery(LaterSelf*, REFIID iid, void** out) {
  if (HRESULT later = queryLaterWebView(iid, out); later != E_NOINTERFACE) return later;
  // Answers with the web view's own facet instead of this one. IUnknown asked of either pointer so
  // gives the same address, by which COM tells that two interfaces belong to one object.
  return queryFacet(theRuntime->webView(), iid, out, IID_ICoreWebView2);
}

constexpr char kAddIsMutedChanged[] = "add_IsMutedChanged";
constexpr char kAddIsDocumentPlayingAudioChanged[] = "add_IsDocumentPlayingAudioChanged";
constexpr char kRemoveIsMutedChanged[] = "remove_IsMutedChanged";
constexpr char kRemoveIsDocumentPlayingAudioChanged[] = "remove_IsDocumentPlayingAudioChanged";
// Typed for ICoreWebView2_8, whose slots these functions fill, though the object behind the
// pointer has the longer table. The self pointer is not used, so the difference does not matter.
template <const char* AddName, class HandlerType>
HRESULT STDMETHODCALLTYPE addAudioEvent(AudioSelf*, HandlerType* handler, EventRegistrationToken* token) {
  if (token == nullptr) return E_POINTER;
  if (Runtime::refuses(AddName)) return E_FAIL;
  token->value = theRuntime->subscribe(AddName, handler);
  return kOk;
}
// Recorded under the remove_ name; the handler leaves the add_ name's list.
template <const char* AddName, const char* RemoveName>
HRESULT STDMETHODCALLTYPE removeAudioEvent(AudioSelf*, EventRegistrationToken token) {
  record(RemoveName, {static_cast<long long>(token.value)});
  // An unknown token is no error: nothing is removed and the call succeeds.
  std::erase_if(theRuntime->handlers(AddName), [&](const Handler& h) { return h.token == token.value; });
  return kOk;
}
HRESULT STDMETHODCALLTYPE getIsMuted(AudioSelf*, BOOL* out) {
  record("get_IsMuted", {theRuntime->muted_ != FALSE});
  if (out == nullptr) return E_POINTER;
  *out = theRuntime->muted_;
  return kOk;
}
// A change is announced later, from the queue, as the runtime does.
void changeMuted(BOOL muted) {
  // Setting the value it already has announces nothing. The comparison needs a clean TRUE or
  // FALSE, so both callers normalise first: a raw 5 would differ from TRUE (1) and count as a
  // change.
  if (theRuntime->muted_ == muted) return;
  // Takes effect at once, so get_IsMuted returns the new value before the event arrives. After two
  // quick changes both events still come, each recorded with its own value, while a handler that
  // asks finds the last one.
  theRuntime->muted_ = muted;
  theRuntime->post([muted] {
    record("IsMutedChanged", {muted != FALSE});
    theRuntime->raise<ICoreWebView2IsMutedChangedEventHandler, IUnknown>(kAddIsMutedChanged, nullptr);
  });
}
HRESULT STDMETHODCALLTYPE putIsMuted(AudioSelf*, BOOL muted) {
  record("put_IsMuted", {muted != FALSE});
  changeMuted(muted ? TRUE : FALSE);
  return kOk;
}
HRESULT STDMETHODCALLTYPE getIsDocumentPlayingAudio(AudioSelf*, BOOL* out) {
  record("get_IsDocumentPlayingAudio", {theRuntime->playingAudio_ != FALSE});
  if (out == nullptr) return E_POINTER;
  *out = theRuntime->playingAudio_;
  return kOk;
}
HRESULT STDMETHODCALLTYPE getMemoryUsageTargetLevel(LaterSelf*, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* out) {
  record("get_MemoryUsageTargetLevel", {static_cast<int>(theRuntime->memoryLevel_)});
  if (out == nullptr) return E_POINTER;
  *out = theRuntime->memoryLevel_;
  return kOk;
}
HRESULT STDMETHODCALLTYPE putMemoryUsageTargetLevel(LaterSelf*,
                                                    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
  record("put_MemoryUsageTargetLevel", {static_cast<int>(level)});
  // A level other than these two is refused after being recorded, and the earlier level stays in
  // force.
  if (level != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL &&
      level != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW)
    return E_INVALIDARG;
  theRuntime->memoryLevel_ = level;
  return kOk;
}

// Filled once the web view's own vtable is complete: its slots come first.
void fillLaterWebViewVtbl() {
  ICoreWebView2_19Vtbl& v = laterWebViewVtbl;
  // The copy below works only if both tables have their first method after IUnknown at the same
  // offset; a change in either declaration that breaks this stops the build.
  static_assert(offsetof(ICoreWebView2_19Vtbl, slots3to87) == offsetof(ICoreWebView2Vtbl, get_Settings));
  std::memcpy(&v, &webViewVtbl, sizeof webViewVtbl);
  // Set after the copy, which would otherwise put the web view's own version back.
  v.QueryInterface = &laterQuery;
  // ICoreWebView2_8's members, in ICoreWebView2_19's table.
  ICoreWebView2_8Vtbl audio{};
  audio.add_IsMutedChanged = &addAudioEvent<kAddIsMutedChanged, ICoreWebView2IsMutedChangedEventHandler>;
  audio.remove_IsMutedChanged = &removeAudioEvent<kAddIsMutedChanged, kRemoveIsMutedChanged>;
  audio.get_IsMuted = &getIsMuted;
  audio.put_IsMuted = &putIsMuted;
  audio.add_IsDocumentPlayingAudioChanged =
      &addAudioEvent<kAddIsDocumentPlayingAudioChanged,
                     ICoreWebView2IsDocumentPlayingAudioChangedEventHandler>;
  audio.remove_IsDocumentPlayingAudioChanged =
      &removeAudioEvent<kAddIsDocumentPlayingAudioChanged, kRemoveIsDocumentPlayingAudioChanged>;
  audio.get_IsDocumentPlayingAudio = &getIsDocumentPlayingAudio;
  // Only the part from the first audio method on is copied. The slots before it are null in this
  // temporary table, and copying them would wipe out the web view methods just put there.
  const std::size_t first = offsetof(ICoreWebView2_8Vtbl, add_IsMutedChanged);
  std::memcpy(reinterpret_cast<char*>(&v) + first, reinterpret_cast<const char*>(&audio) + first,
              sizeof audio - first);
  v.get_MemoryUsageTargetLevel = &getMemoryUsageTargetLevel;
  v.put_MemoryUsageTargetLevel = &putMemoryUsageTargetLevel;
  // Comes last, because a slot counts as unset when it is still null.
  fillUnset<kLaterWebView>(v);
}

// --- Runtime -----------------------------------------------------------------
Runtime::Runtime()
    : environment_{&environmentVtbl},
      controller_{&controllerVtbl},
      webView_{&webViewVtbl},
      settings_{&settingsVtbl} {
  // The classes are registered under the program's module, not this DLL's, and createController
  // must name the same module and class to find its window class.
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW queueClass{sizeof queueClass};
  queueClass.lpfnWndProc = &Runtime::queueProcedure;
  queueClass.hInstance = module;
  queueClass.lpszClassName = L"StandInRuntimeQueue";
  RegisterClassExW(&queueClass);
  WNDCLASSEXW childClass{sizeof childClass};
  childClass.lpfnWndProc = &Runtime::childProcedure;
  childClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  childClass.hInstance = module;
  childClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  childClass.lpszClassName = L"StandInWebView";
  RegisterClassExW(&childClass);
  // A message-only window: it is never visible and exists to receive posted work and timers on the
  // thread that runs this constructor.
  queue_ =
      CreateWindowExW(0, L"StandInRuntimeQueue", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  // The page from files is the default until createEnvironment swaps in an engine. The callback
  // may keep a bare pointer to the runtime, which is never deleted.
  page_ = makeScriptedPage(*this, [this](std::function<void()> work) { post(std::move(work)); });
}

void Runtime::messageFromPage(const std::wstring& text, const std::wstring& from) {
  // A message without a source of its own counts as coming from the document now loaded.
  const std::wstring source = from.empty() ? source_ : from;
  record("WebMessageReceived", {text, source});
  MessageArgs args{&messageArgsVtbl, text, source};
  auto* argsInterface = reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(&args);
  // Works on a copy of the list for the same reason as raise.
  for (const Handler& handler : std::vector<Handler>(handlers(kAddWebMessageReceived))) {
    auto* typed = reinterpret_cast<ICoreWebView2WebMessageReceivedEventHandler*>(handler.object);
    typed->lpVtbl->Invoke(typed, webView(), argsInterface);
  }
}

void Runtime::navigationStarting(std::uint64_t id, const std::wstring& uri, bool redirected,
                                 bool userInitiated) {
  record("NavigationStarting", {static_cast<long long>(id), uri, redirected, userInitiated});
  // Lives on the stack for the length of the calls. A redirect makes a fresh one with the same id,
  // its new address and the redirected flag set.
  NavigationStartingArgs args{&startingArgsVtbl, id, uri, redirected, userInitiated};
  raise<ICoreWebView2NavigationStartingEventHandler>(
      kAddNavigationStarting, reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(&args));
}

void Runtime::contentLoading(std::uint64_t id, bool errorPage, const std::wstring& source) {
  // Updated before the handlers run, so get_Source called from one of them already gives the new
  // document's address.
  source_ = source;
  record("ContentLoading", {static_cast<long long>(id), errorPage, source});
  ContentLoadingArgs args{&loadingArgsVtbl, id, errorPage};
  raise<ICoreWebView2ContentLoadingEventHandler>(
      kAddContentLoading, reinterpret_cast<ICoreWebView2ContentLoadingEventArgs*>(&args));
}

void Runtime::navigationCompleted(std::uint64_t id, bool success, int status) {
  record("NavigationCompleted", {static_cast<long long>(id), success, status});
  // The scripted page passes status 0 with a success and the plan's number with a failure: "fail
  // 9" arrives as success false, status 9.
  NavigationCompletedArgs args{&completedArgsVtbl, id, success, status};
  raise<ICoreWebView2NavigationCompletedEventHandler>(
      kAddNavigationCompleted, reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(&args));
}

void Runtime::processFailed(int kind) {
  record("ProcessFailed", {kind});
  ProcessFailedArgs args{&failedArgsVtbl, kind};
  raise<ICoreWebView2ProcessFailedEventHandler>(
      kAddProcessFailed, reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(&args));
}

void Runtime::alert(const std::wstring& text) {
  record("ScriptDialogOpening", {text});
  // Blocks until the box is closed, but the box pumps messages of its own, so posted work and
  // timers still run and may be recorded between the two lines. Its owner is the top-level window
  // above the child, which stays disabled meanwhile.
  MessageBoxW(GetAncestor(child_, GA_ROOT), text.c_str(), L"Alerta da p\u00e1gina", MB_OK);
  record("ScriptDialogClosed", {text});
}

// The page starts or stops its audio ("audio:playing", "audio:silent").
void Runtime::audioPlaying(bool playing) {
  // Hearing the same state twice raises no second event.
  if ((playingAudio_ != FALSE) == playing) return;
  // Stored before the handlers run: the event carries no arguments, so a handler has to ask
  // get_IsDocumentPlayingAudio for the value.
  playingAudio_ = playing ? TRUE : FALSE;
  record("IsDocumentPlayingAudioChanged", {playing});
  raise<ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, IUnknown>(kAddIsDocumentPlayingAudioChanged,
                                                                          nullptr);
}

// Something besides the program mutes or unmutes the web view ("mute:on").
void Runtime::pageMuted(bool muted) { changeMuted(muted ? TRUE : FALSE); }

void Runtime::newBrowserVersion() {
  record("NewBrowserVersionAvailable");
  for (const Handler& handler : std::vector<Handler>(handlers(kAddNewBrowserVersionAvailable))) {
    auto* typed = reinterpret_cast<ICoreWebView2NewBrowserVersionAvailableEventHandler*>(handler.object);
    // The sender is the environment and not the web view, so raise cannot be used here.
    typed->lpVtbl->Invoke(typed, environment(), nullptr);
  }
}

void Runtime::permissionRequested(int kind, const std::wstring& from) {
  const std::wstring uri = from.empty() ? source_ : from;
  // The answer is collected in this struct: it starts as the default, handlers may change it
  // through put_State, and the record is written after the last of them. With no handler the
  // default is what gets recorded.
  PermissionArgs args{&permissionArgsVtbl, uri, static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind),
                      COREWEBVIEW2_PERMISSION_STATE_DEFAULT};
  auto* argsInterface = reinterpret_cast<ICoreWebView2PermissionRequestedEventArgs*>(&args);
  for (const Handler& handler : std::vector<Handler>(handlers(kAddPermissionRequested))) {
    auto* typed = reinterpret_cast<ICoreWebView2PermissionRequestedEventHandler*>(handler.object);
    typed->lpVtbl->Invoke(typed, webView(), argsInterface);
  }
  // What the browser would now do: its default (a prompt) unless decided.
  record("PermissionRequested", {kind, uri, static_cast<int>(args.state)});
}

// Takes the getter as a pointer to a vtable member, so one function reads all three text options.
// The flag tells an option that is absent from one that is an empty string; both return empty
// text.
std::wstring optionText(ICoreWebView2EnvironmentOptions* options,
                        HRESULT (STDMETHODCALLTYPE* ICoreWebView2EnvironmentOptionsVtbl::*getter)(
                            ICoreWebView2EnvironmentOptions*, LPWSTR*),
                        bool& present) {
  LPWSTR text = nullptr;
  present = false;
  if (SUCCEEDED((options->lpVtbl->*getter)(options, &text)) && text) {
    present = true;
    std::wstring copy = text;
    // The getter's string belongs to the caller, so it is copied and then freed.
    CoTaskMemFree(text);
    return copy;
  }
  return {};
}

// The file this DLL was loaded from: which of several laid-out copies the
// program chose.
std::wstring thisModulePath() {
  HMODULE self = nullptr;
  // Finds the module by an address inside it, since a null module name would give the program's
  // executable. The reference count is left alone, so there is no handle to release.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModulePath), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  return path;
}

// Every WEBVIEW2_* and COREWEBVIEW2_* variable the runtime sees, as NAME=value.
std::vector<Arg> runtimeVariables() {
  std::vector<Arg> found;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of terminated strings closed by an empty one, as in "A=1", "B=2", "". Each
  // step skips the text and its terminator, 3 + 1 characters here.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // 9 and 13 are the lengths of the two prefixes, and case is ignored, as Windows does for
    // variable names. The entry is copied into its JSON form, so the block can be freed
    // afterwards.
    if (_wcsnicmp(entry, L"WEBVIEW2_", 9) == 0 || _wcsnicmp(entry, L"COREWEBVIEW2_", 13) == 0)
      found.emplace_back(entry);
  }
  FreeEnvironmentStringsW(block);
  return found;
}

// The program's own hand-over variables (KAMBRUL_*) the runtime sees, as NAME=value.
std::vector<Arg> programVariables() {
  std::vector<Arg> found;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"KAMBRUL_", 8) == 0) found.emplace_back(entry);
  }
  FreeEnvironmentStringsW(block);
  return found;
}

HRESULT Runtime::createEnvironment(BOOL flag, int kind, LPCWSTR userDataFolder,
                                   ICoreWebView2EnvironmentOptions* options,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The request is recorded in full before anything can refuse it, so calls that fail below still
  // leave their trace.
  record("CreateWebViewEnvironmentWithOptionsInternal",
         {static_cast<int>(flag), kind, userDataFolder, options != nullptr, handler != nullptr});
  // Qualified with the namespace because the member function environment() hides the free function
  // of that name inside this class.
  record("environment.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
         {standin::environment(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")});
  record("module", {thisModulePath()});
  record("environment.runtime-variables", runtimeVariables());
  record("environment.KAMBRUL", programVariables());
  startBrowserProcess();
  std::wstring engineSwitches = standin::environment(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  if (options) {
    void* asked = nullptr;
    HRESULT answer = options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions, &asked);
    // Gives back the reference that a successful QueryInterface added; only the answer matters,
    // and the pointer itself is not used.
    if (SUCCEEDED(answer)) options->lpVtbl->Release(options);
    bool hasArguments, hasLanguage, hasTarget;
    std::wstring arguments = optionText(
        options, &ICoreWebView2EnvironmentOptionsVtbl::get_AdditionalBrowserArguments, hasArguments);
    std::wstring language =
        optionText(options, &ICoreWebView2EnvironmentOptionsVtbl::get_Language, hasLanguage);
    std::wstring target = optionText(
        options, &ICoreWebView2EnvironmentOptionsVtbl::get_TargetCompatibleBrowserVersion, hasTarget);
    // Set beforehand, so TRUE is what gets recorded if the getter writes nothing.
    BOOL singleSignOn = TRUE;
    options->lpVtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(options, &singleSignOn);
    // An options object replaces the switches taken from the environment variable, even when it
    // has none; the variable counts for the engine only if no options were passed.
    engineSwitches = arguments;
    record("options", {SUCCEEDED(answer), hasArguments ? Arg(arguments) : Arg(nullptr),
                       hasLanguage ? Arg(language) : Arg(nullptr), hasTarget ? Arg(target) : Arg(nullptr),
                       singleSignOn != FALSE});
  }
  if (handler == nullptr) return E_POINTER;
  // Fails within the call itself: the handler gets no reference and is not invoked. The
  // "environment" switch below is the other way to fail, with S_OK now and E_FAIL through the
  // handler later.
  if (failSwitch(L"environment-now")) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // Ended with a crash's status rather than crashed: no debugger or crash
  // dialog stands between the crash and the process's end.
  if (failSwitch(L"crash"))
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_ACCESS_VIOLATION));
  // STANDIN_ENGINE=chromium: the page in a real engine, started with the
  // switches the program asked for and those the test adds.
  if (standin::environment(L"STANDIN_ENGINE") == L"chromium" && !engineStarted_) {
    // The scripted page made by the constructor is destroyed by the assignment that follows. This
    // is done before the environment is handed over, so on the first start the program has not
    // navigated yet.
    engineStarted_ = true;
    page_ = makeEnginePage(
        *this, [this](std::function<void()> work) { post(std::move(work)); },
        engineSwitches + L" " + standin::environment(L"STANDIN_ENGINE_ARGS"),
        userDataFolder ? userDataFolder : L"");
  }
  handler->lpVtbl->AddRef(handler);
  bool fail = failSwitch(L"environment");
  // Built once and then queued by one of the two routes below. It owns the reference just taken on
  // the handler and gives it up after the one Invoke.
  auto complete = [this, handler, fail] {
    HRESULT result = fail ? E_FAIL : kOk;
    record("EnvironmentCompleted", {static_cast<long long>(result)});
    handler->lpVtbl->Invoke(handler, result, fail ? nullptr : environment());
    handler->lpVtbl->Release(handler);
  };
  // STANDIN_ENVIRONMENT_DELAY_MS: a slow runtime start, during which the
  // window is already on screen.
  UINT delay = static_cast<UINT>(_wtoi(standin::environment(L"STANDIN_ENVIRONMENT_DELAY_MS").c_str()));
  if (delay > 0) {
    postLater(complete, delay);
  } else {
    post(complete);
  }
  return kOk;
}

}  // namespace
}  // namespace standin

extern "C" HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL flag, int runtimeKind, LPCWSTR userDataFolder, webview2::ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace standin;
  // The first call prepares everything and later calls reuse it. It belongs on the program's UI
  // thread, because the queue window is created here and is served by the calling thread.
  if (theRuntime == nullptr) {
    fillUnset<kEnvironment>(environmentVtbl);
    fillUnset<kController>(controllerVtbl);
    // Has to come before fillLaterWebViewVtbl, which copies this table.
    fillUnset<kWebView>(webViewVtbl);
    fillUnset<kSettings>(settingsVtbl);
    fillUnset<kMessageArgs>(messageArgsVtbl);
    fillUnset<kPermissionArgs>(permissionArgsVtbl);
    fillUnset<kNavigationStartingArgs>(startingArgsVtbl);
    fillUnset<kContentLoadingArgs>(loadingArgsVtbl);
    fillUnset<kNavigationCompletedArgs>(completedArgsVtbl);
    fillUnset<kProcessFailedArgs>(failedArgsVtbl);
    fillLaterWebViewVtbl();
    // Made only after the tables are complete, so no interface pointer can be given out while a
    // slot is still null.
    theRuntime = new Runtime();
  }
  return theRuntime->createEnvironment(flag, runtimeKind, userDataFolder, options, handler);
}

// The stand-in browser process (startBrowserProcess), run by rundll32 with
// "<close event name> <linger ms> <host process id>".
extern "C" void CALLBACK StandInBrowserProcess(HWND, HINSTANCE, LPSTR arguments, int) {
  char eventName[128] = {};
  unsigned long linger = 0, hostId = 0;
  // The limit of 127 leaves room for the terminator in the 128-byte buffer. Fewer than three
  // readable words end the process with code 2, before it waits or records.
  if (sscanf(arguments, "%127s %lu %lu", eventName, &linger, &hostId) != 3) ExitProcess(2);
  HANDLE waits[2] = {OpenEventA(SYNCHRONIZE, FALSE, eventName), OpenProcess(SYNCHRONIZE, FALSE, hostId)};
  // Waits for either one: the controller's Close or the end of the program. If one of them can no
  // longer be opened, for example because the program is already gone, the wait is skipped and
  // only the linger time passes.
  if (waits[0] && waits[1]) WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  Sleep(linger);
  // Goes to the same file as the program's own calls, since this process inherited its environment
  // variables. The id is the one recorded under BrowserProcessStarted.
  standin::record("BrowserProcessExited", {static_cast<long long>(GetCurrentProcessId())});
  // Ends the process here instead of returning to rundll32.
  ExitProcess(0);
}
