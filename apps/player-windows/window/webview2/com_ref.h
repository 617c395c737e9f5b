#pragma once
// Move-only owner of one reference to a COM object declared as a C-style
// vtable struct (webview2_abi.h): Release on reset and destruction.
#include <utility>

namespace webview2 {

template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already owns (an out parameter's).
  explicit ComRef(Interface* owned) : object_(owned) {}
  // Adds a reference of its own to a borrowed pointer.
  static ComRef borrow(Interface* borrowed) {
    if (borrowed) borrowed->lpVtbl->AddRef(borrowed);
    return ComRef(borrowed);
  }
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : object_(other.release()) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Interface* get() const { return object_; }
  Interface** put() {
    reset();
    return &object_;
  }
  Interface* release() { return std::exchange(object_, nullptr); }
  void reset(Interface* owned = nullptr) {
    if (Interface* old = std::exchange(object_, owned)) old->lpVtbl->Release(old);
  }
  explicit operator bool() const { return object_ != nullptr; }
  // Calls through the vtable: ref->Navigate(ref.get(), ...) reads as ref.call(...).
  const auto* operator->() const { return object_->lpVtbl; }

 private:
  Interface* object_ = nullptr;
};

}  // namespace webview2
