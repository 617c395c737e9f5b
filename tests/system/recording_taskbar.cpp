// A stand-in explorerframe.dll whose taskbar list records what a program
// asks of the taskbar button: put in the prefix's System32 (and chosen with
// WINEDLLOVERRIDES=explorerframe=n), it serves the taskbar list's class and
// appends one line per call to the file named by TASKBAR_RECORD:
// "SetProgressState <flags>", "SetProgressValue <completed> <total>",
// "ThumbBarAddButtons", "ThumbBarUpdateButtons", "SetOverlayIcon <0|1>".
// Wine's own taskbar list shows nothing and reports each kind of call only
// once, the first time.
#include <windows.h>

#include <shobjidl.h>

#include <cstdio>

namespace {

// Gives a program a COM taskbar list that answers the taskbar calls with S_OK and writes some of
// them to a text file. DllGetClassObject hands out the one static factory, and each CreateInstance
// makes a new RecordingTaskbar with its own reference count. The recording methods build a whole
// line and pass it to record, which opens, appends and closes the file every time. The objects
// share nothing but that file, so its lines stand in the order of the writes.
void record(const char* line) {
  wchar_t path[MAX_PATH];
  // The call gives 0 for an unset variable and the needed size when the path does not fit. In both
  // cases nothing is recorded, and the caller still returns S_OK.
  const DWORD length = GetEnvironmentVariableW(L"TASKBAR_RECORD", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  // Append access puts each write at the end of the file, the sharing flags let several writers
  // hold it open, and OPEN_ALWAYS keeps the lines already there.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  // The length leaves the NUL out, so the caller's text must end with its own newline.
  WriteFile(file, line, static_cast<DWORD>(lstrlenA(line)), &done, nullptr);
  CloseHandle(file);
}

class RecordingTaskbar final : public ITaskbarList3 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The four interfaces form one inheritance chain, so the same pointer serves for each of them.
    if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 ||
        iid == IID_ITaskbarList3) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because references_ is gone once the object has deleted itself.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG completed, ULONGLONG total) override {
    char line[80];
    // Two 20-digit numbers make the longest line: 17 + 20 + 1 + 20 + 1 characters and the NUL are
    // 60 bytes, within the 80.
    std::snprintf(line, sizeof line, "SetProgressValue %llu %llu\n", completed, total);
    record(line);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG flags) override {
    char line[40];
    std::snprintf(line, sizeof line, "SetProgressState %d\n", static_cast<int>(flags));
    record(line);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
    record("ThumbBarAddButtons\n");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
    record("ThumbBarUpdateButtons\n");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON icon, LPCWSTR) override {
    record(icon != nullptr ? "SetOverlayIcon 1\n" : "SetOverlayIcon 0\n");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }

 private:
  // Starts at 1 for the creator, which CreateInstance gives up again.
  LONG references_ = 1;
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The fixed counts fit an object with static storage, and for the same reason QueryInterface
  // takes no reference.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static: never freed
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* taskbar = new RecordingTaskbar;
    const HRESULT result = taskbar->QueryInterface(iid, out);
    // After a successful query the count goes from 2 to 1, which the caller owns. For an unknown
    // interface it goes from 1 to 0, which frees the object.
    taskbar->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(WINBOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (clsid != CLSID_TaskbarList) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

// S_FALSE keeps COM from unloading the DLL while the static factory may still be in use.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
