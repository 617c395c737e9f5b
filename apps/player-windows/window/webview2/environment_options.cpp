#include "window/webview2/environment_options.h"

#include <objbase.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "window/webview2/com_callback.h"

namespace webview2 {
namespace {

constexpr HRESULT kOk = 0;
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002L);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003L);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000EL);

// A fresh CoTaskMemAlloc copy for the caller to free, or null when unset.
HRESULT copyOut(const std::optional<std::wstring>& text, LPWSTR* out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  if (!text) return kOk;
  std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, text->c_str(), bytes);
  *out = copy;
  return kOk;
}

std::optional<std::wstring> copyIn(LPCWSTR text) {
  return text ? std::optional<std::wstring>(text) : std::nullopt;
}

class EnvironmentOptions {
 public:
  explicit EnvironmentOptions(std::optional<std::wstring> arguments) : arguments_(std::move(arguments)) {}

  ICoreWebView2EnvironmentOptions* asInterface() { return reinterpret_cast<ICoreWebView2EnvironmentOptions*>(this); }

 private:
  using Self = ICoreWebView2EnvironmentOptions;
  static EnvironmentOptions* of(Self* object) { return reinterpret_cast<EnvironmentOptions*>(object); }

  static HRESULT STDMETHODCALLTYPE queryInterface(Self* object, REFIID iid, void** out) {
    if (out == nullptr) return kPointer;
    // Newer options interfaces are not offered: the runtime then keeps their
    // defaults, as with an options object of an older SDK.
    if (sameIid(iid, IID_IUnknownInterface) || sameIid(iid, IID_ICoreWebView2EnvironmentOptions)) {
      addRef(object);
      *out = object;
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  static ULONG STDMETHODCALLTYPE addRef(Self* object) { return ++of(object)->references_; }
  static ULONG STDMETHODCALLTYPE release(Self* object) {
    ULONG left = --of(object)->references_;
    if (left == 0) delete of(object);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE getArguments(Self* object, LPWSTR* out) { return copyOut(of(object)->arguments_, out); }
  static HRESULT STDMETHODCALLTYPE putArguments(Self* object, LPCWSTR value) {
    of(object)->arguments_ = copyIn(value);
    return kOk;
  }
  static HRESULT STDMETHODCALLTYPE getLanguage(Self* object, LPWSTR* out) { return copyOut(of(object)->language_, out); }
  static HRESULT STDMETHODCALLTYPE putLanguage(Self* object, LPCWSTR value) {
    of(object)->language_ = copyIn(value);
    return kOk;
  }
  static HRESULT STDMETHODCALLTYPE getTarget(Self* object, LPWSTR* out) { return copyOut(of(object)->target_, out); }
  static HRESULT STDMETHODCALLTYPE putTarget(Self* object, LPCWSTR value) {
    of(object)->target_ = copyIn(value);
    return kOk;
  }
  static HRESULT STDMETHODCALLTYPE getSingleSignOn(Self* object, BOOL* out) {
    if (out == nullptr) return kPointer;
    *out = of(object)->singleSignOn_;
    return kOk;
  }
  static HRESULT STDMETHODCALLTYPE putSingleSignOn(Self* object, BOOL value) {
    of(object)->singleSignOn_ = value;
    return kOk;
  }

  static constexpr ICoreWebView2EnvironmentOptionsVtbl kVtbl = {
      &queryInterface, &addRef,    &release,   &getArguments,    &putArguments,   &getLanguage,
      &putLanguage,    &getTarget, &putTarget, &getSingleSignOn, &putSingleSignOn,
  };

  const ICoreWebView2EnvironmentOptionsVtbl* vtbl_ = &kVtbl;  // first member
  std::atomic<ULONG> references_{1};
  std::optional<std::wstring> arguments_;
  std::optional<std::wstring> language_;
  std::optional<std::wstring> target_{kTargetCompatibleBrowserVersion};
  BOOL singleSignOn_ = FALSE;
};

}  // namespace

ComRef<ICoreWebView2EnvironmentOptions> createEnvironmentOptions(std::optional<std::wstring> additionalBrowserArguments) {
  auto* options = new EnvironmentOptions(std::move(additionalBrowserArguments));
  return ComRef<ICoreWebView2EnvironmentOptions>(options->asInterface());
}

}  // namespace webview2
