/*
 * Builds the COM object through which the runtime reads the browser switches, language, target
 * version and sign-on flag. createEnvironmentOptions makes it with one reference; the runtime then
 * calls the static functions in kVtbl, which find the C++ object behind the interface pointer and
 * copy texts in or out. Reference counting and deletion come from ComObject, so the object lives
 * until the last Release, whether that is the program's or the runtime's.
 */
#include "window/webview2/environment_options.h"

#include <objbase.h>

#include <cstring>
#include <utility>

#include "window/webview2/com_object.h"

namespace webview2 {
namespace {

// A fresh CoTaskMemAlloc copy for the caller to free, or null when unset.
HRESULT copyOut(const std::optional<std::wstring>& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!text) return S_OK;
  // The extra character is the terminating zero: a text of 3 characters takes (3 + 1) * 2 = 8
  // bytes with Windows' two-byte wchar_t.
  std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text->c_str(), bytes);
  *out = copy;
  return S_OK;
}

// Null becomes unset, while an empty text stays set; copyOut later gives the first back as null
// and the second as an allocated empty string.
std::optional<std::wstring> copyIn(LPCWSTR text) {
  return text ? std::optional<std::wstring>(text) : std::nullopt;
}

// Newer options interfaces are not offered: the runtime then keeps their
// defaults, as with an options object of an older SDK.
class EnvironmentOptions : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions,
                                            ICoreWebView2EnvironmentOptionsVtbl> {
  using Self = ICoreWebView2EnvironmentOptions;
  using Base = ComObject<EnvironmentOptions, Self, ICoreWebView2EnvironmentOptionsVtbl>;
  friend Base;

 public:
  explicit EnvironmentOptions(std::optional<std::wstring> arguments)
      : Base(&kVtbl, IID_ICoreWebView2EnvironmentOptions), arguments_(std::move(arguments)) {}

 private:
  static EnvironmentOptions* of(Self* object) { return self(object); }

  static HRESULT STDMETHODCALLTYPE getArguments(Self* object, LPWSTR* out) noexcept {
    return copyOut(of(object)->arguments_, out);
  }
  static HRESULT STDMETHODCALLTYPE putArguments(Self* object, LPCWSTR value) noexcept {
    of(object)->arguments_ = copyIn(value);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE getLanguage(Self* object, LPWSTR* out) noexcept {
    return copyOut(of(object)->language_, out);
  }
  static HRESULT STDMETHODCALLTYPE putLanguage(Self* object, LPCWSTR value) noexcept {
    of(object)->language_ = copyIn(value);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE getTarget(Self* object, LPWSTR* out) noexcept {
    return copyOut(of(object)->target_, out);
  }
  static HRESULT STDMETHODCALLTYPE putTarget(Self* object, LPCWSTR value) noexcept {
    of(object)->target_ = copyIn(value);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE getSingleSignOn(Self* object, BOOL* out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = of(object)->singleSignOn_;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE putSingleSignOn(Self* object, BOOL value) noexcept {
    of(object)->singleSignOn_ = value;
    return S_OK;
  }

  // Filled by position: the text getters share one signature, as do the text setters, so two of
  // them swapped here would still compile and answer for the wrong property.
  static constexpr ICoreWebView2EnvironmentOptionsVtbl kVtbl = {
      &Base::queryInterface, &Base::addRef, &Base::release, &getArguments,    &putArguments,    &getLanguage,
      &putLanguage,          &getTarget,    &putTarget,     &getSingleSignOn, &putSingleSignOn,
  };

  std::optional<std::wstring> arguments_;
  std::optional<std::wstring> language_;
  std::optional<std::wstring> target_{kTargetCompatibleBrowserVersion};
  BOOL singleSignOn_ = FALSE;
};

}  // namespace

ComRef<ICoreWebView2EnvironmentOptions> createEnvironmentOptions(
    std::optional<std::wstring> additionalBrowserArguments) {
  // The count starts at 1 and ComRef takes that reference over, so no AddRef belongs here; an
  // extra one would keep the object from ever being deleted.
  auto* options = new EnvironmentOptions(std::move(additionalBrowserArguments));
  return ComRef<ICoreWebView2EnvironmentOptions>(options->asInterface());
}

}  // namespace webview2
