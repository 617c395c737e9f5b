#pragma once
// COM objects for the handlers the program hands to the runtime: a handler
// interface with Invoke at slot 3, backed by a std::function. The object
// answers QueryInterface for IUnknown and its own interface id only, counts
// its references, and deletes itself on the last Release. No exception
// crosses Invoke: one becomes E_FAIL, and a line for a debugger.
#include <functional>
#include <type_traits>
#include <utility>

#include "window/webview2/com_object.h"
#include "window/webview2/com_ref.h"
#include "window/webview2/webview2_abi.h"

namespace webview2 {

template <class Interface, class Vtbl, class First, class Second>
class ComCallback : public ComObject<ComCallback<Interface, Vtbl, First, Second>, Interface, Vtbl> {
  using Base = ComObject<ComCallback, Interface, Vtbl>;
  friend Base;

 public:
  using Function = std::function<HRESULT(First, Second)>;

  // A new handler with one reference, owned by the returned ComRef.
  static ComRef<Interface> create(const IID& iid, Function function) {
    auto* object = new ComCallback(iid, std::move(function));
    return ComRef<Interface>(object->asInterface());
  }

 private:
  ComCallback(const IID& iid, Function function) : Base(&kVtbl, iid), function_(std::move(function)) {}

  static HRESULT STDMETHODCALLTYPE invoke(Interface* object, First first, Second second) noexcept {
    // Keep the object alive even if the function drops the last owner.
    Base::addRef(object);
    HRESULT result;
    try {
      result = Base::self(object)->function_(first, second);
    } catch (...) {
      // The debugger line's own form (base/debugger_report.h), written out
      // so that this header needs nothing of the program's.
      OutputDebugStringW(L"R\u00E1dio KAMBRUL: uma resposta ao navegador falhou (exce\u00E7\u00E3o)\n");
      result = E_FAIL;
    }
    Base::release(object);
    return result;
  }

  static constexpr Vtbl kVtbl = {&Base::queryInterface, &Base::addRef, &Base::release, &invoke};

  Function function_;
};

// The callback for any handler interface declared in webview2_abi.h, its
// vtable type read off the interface.
template <class Handler, class First, class Second>
using HandlerCallback =
    ComCallback<Handler, std::remove_const_t<std::remove_pointer_t<decltype(Handler::lpVtbl)>>, First,
                Second>;

using EnvironmentCompletedCallback =
    HandlerCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                    ICoreWebView2Environment*>;
using ControllerCompletedCallback = HandlerCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                                    HRESULT, ICoreWebView2Controller*>;
using WebMessageReceivedCallback = HandlerCallback<ICoreWebView2WebMessageReceivedEventHandler,
                                                   ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NewBrowserVersionCallback = HandlerCallback<ICoreWebView2NewBrowserVersionAvailableEventHandler,
                                                  ICoreWebView2Environment*, IUnknown*>;
using IsMutedChangedCallback =
    HandlerCallback<ICoreWebView2IsMutedChangedEventHandler, ICoreWebView2*, IUnknown*>;
using IsDocumentPlayingAudioChangedCallback =
    HandlerCallback<ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, ICoreWebView2*, IUnknown*>;

}  // namespace webview2
