#pragma once
// The IUnknown half of every COM object the program hands to the runtime
// (handlers, the options object): reference counting, QueryInterface for
// IUnknown and the object's own interface id only, and deletion on the last
// Release. Objects are C-style: a derived class passes its vtable (whose
// first three slots are these functions) and adds its own members; it has no
// virtual functions, so the vtable pointer stays at the object's address.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "window/webview2/webview2_abi.h"

namespace webview2 {

inline bool sameIid(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// What every object shares, whatever its interface: the vtable pointer, the
// count and the interface id, and the QueryInterface answer, made once for
// all objects rather than once per interface.
class ComObjectCore {
 public:
  ComObjectCore(const ComObjectCore&) = delete;
  ComObjectCore& operator=(const ComObjectCore&) = delete;

 protected:
  ComObjectCore(const void* vtbl, const IID& iid) : vtbl_(vtbl), iid_(&iid) {}
  ~ComObjectCore() = default;

  HRESULT queryInterface(void* object, REFIID iid, void** out) noexcept;
  ULONG addRef() noexcept { return ++references_; }
  ULONG dropReference() noexcept { return --references_; }

 private:
  const void* vtbl_;  // first member: the object's address is the interface pointer
  std::atomic<ULONG> references_{1};
  const IID* iid_;
};

inline HRESULT ComObjectCore::queryInterface(void* object, REFIID iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  if (sameIid(iid, IID_IUnknownInterface) || sameIid(iid, *iid_)) {
    addRef();
    *out = object;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

template <class Derived, class Interface, class Vtbl>
class ComObject : public ComObjectCore {
 public:
  Interface* asInterface() { return reinterpret_cast<Interface*>(this); }

 protected:
  ComObject(const Vtbl* vtbl, const IID& iid) : ComObjectCore(vtbl, iid) {}
  ~ComObject() = default;

  static Derived* self(Interface* object) {
    return static_cast<Derived*>(reinterpret_cast<ComObject*>(object));
  }

  static HRESULT STDMETHODCALLTYPE queryInterface(Interface* object, REFIID iid, void** out) noexcept {
    return self(object)->ComObjectCore::queryInterface(object, iid, out);
  }
  static ULONG STDMETHODCALLTYPE addRef(Interface* object) noexcept {
    return self(object)->ComObjectCore::addRef();
  }
  static ULONG STDMETHODCALLTYPE release(Interface* object) noexcept {
    const ULONG left = self(object)->dropReference();
    if (left == 0) delete self(object);
    return left;
  }
};

}  // namespace webview2
