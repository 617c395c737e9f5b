#pragma once
// A string the runtime allocated for the program (get_Source, the text of a
// web message), freed with CoTaskMemFree. Move-only: a copy would free twice.
#include <windows.h>

#include <objbase.h>

#include <string>
#include <utility>

#include "base/wide_text.h"

namespace webview2 {

class RuntimeText {
 public:
  RuntimeText() = default;
  ~RuntimeText() { CoTaskMemFree(text_); }
  RuntimeText(const RuntimeText&) = delete;
  RuntimeText& operator=(const RuntimeText&) = delete;
  RuntimeText(RuntimeText&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  RuntimeText& operator=(RuntimeText&& other) noexcept {
    if (this != &other) {
      CoTaskMemFree(text_);
      text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
  }

  // Frees what is held, then hands out the address for an out parameter.
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  const wchar_t* get() const { return text_; }
  std::string utf8() const { return text_ ? player::toUtf8(text_) : std::string(); }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace webview2
