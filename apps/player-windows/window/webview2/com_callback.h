#pragma once
// COM objects for the handlers the program hands to the runtime: a handler
// interface with Invoke at slot 3, backed by a std::function. The object
// answers QueryInterface for IUnknown and its own interface id only, counts
// its references, and deletes itself on the last Release. No exception
// crosses Invoke: one becomes E_FAIL.
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

#include "window/webview2/com_ref.h"
#include "window/webview2/webview2_abi.h"

namespace webview2 {

inline bool sameIid(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

template <class Interface, class Vtbl, class First, class Second>
class ComCallback {
 public:
  using Function = std::function<HRESULT(First, Second)>;

  // A new handler with one reference, owned by the returned ComRef.
  static ComRef<Interface> create(const IID& iid, Function function) {
    auto* object = new ComCallback(iid, std::move(function));
    return ComRef<Interface>(reinterpret_cast<Interface*>(object));
  }

 private:
  ComCallback(const IID& iid, Function function) : iid_(&iid), function_(std::move(function)) {}

  static ComCallback* self(Interface* object) { return reinterpret_cast<ComCallback*>(object); }

  static HRESULT STDMETHODCALLTYPE queryInterface(Interface* object, REFIID iid, void** out) {
    if (out == nullptr) return static_cast<HRESULT>(0x80004003L);  // E_POINTER
    if (sameIid(iid, IID_IUnknownInterface) || sameIid(iid, *self(object)->iid_)) {
      addRef(object);
      *out = object;
      return 0;
    }
    *out = nullptr;
    return static_cast<HRESULT>(0x80004002L);  // E_NOINTERFACE
  }
  static ULONG STDMETHODCALLTYPE addRef(Interface* object) { return ++self(object)->references_; }
  static ULONG STDMETHODCALLTYPE release(Interface* object) {
    ULONG left = --self(object)->references_;
    if (left == 0) delete self(object);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Interface* object, First first, Second second) {
    // Keep the object alive even if the function drops the last owner.
    addRef(object);
    HRESULT result;
    try {
      result = self(object)->function_(first, second);
    } catch (...) {
      result = static_cast<HRESULT>(0x80004005L);  // E_FAIL
    }
    release(object);
    return result;
  }

  static constexpr Vtbl kVtbl = {&queryInterface, &addRef, &release, &invoke};

  const Vtbl* vtbl_ = &kVtbl;  // first member: the object's address is the interface pointer
  std::atomic<ULONG> references_{1};
  const IID* iid_;
  Function function_;
};

#define WV2_CALLBACK(Handler, First, Second) ComCallback<Handler, Handler##Vtbl, First, Second>

using EnvironmentCompletedCallback = WV2_CALLBACK(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                                  HRESULT, ICoreWebView2Environment*);
using ControllerCompletedCallback = WV2_CALLBACK(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                                 HRESULT, ICoreWebView2Controller*);
using WebMessageReceivedCallback = WV2_CALLBACK(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                                ICoreWebView2WebMessageReceivedEventArgs*);
using PermissionRequestedCallback = WV2_CALLBACK(ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                                 ICoreWebView2PermissionRequestedEventArgs*);
using AcceleratorKeyPressedCallback = WV2_CALLBACK(ICoreWebView2AcceleratorKeyPressedEventHandler,
                                                   ICoreWebView2Controller*,
                                                   ICoreWebView2AcceleratorKeyPressedEventArgs*);
using NavigationCompletedCallback = WV2_CALLBACK(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                                 ICoreWebView2NavigationCompletedEventArgs*);
using WebResourceRequestedCallback = WV2_CALLBACK(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                                  ICoreWebView2WebResourceRequestedEventArgs*);
#undef WV2_CALLBACK

}  // namespace webview2
