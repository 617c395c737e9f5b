#pragma once
// Environment variables changed for one scope of a Windows test: every
// variable touched gets back its earlier value (or is unset again) when the
// scope ends, so tests cannot leak settings into each other.
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/wide_text.h"

namespace player::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  // One variable set for the scope.
  ScopedEnvironment(const std::string& name, const std::string& value) { set(name, value); }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const std::string& value) { put(name, toWide(value).c_str()); }
  void unset(const std::string& name) { put(name, nullptr); }

 private:
  void put(const std::string& name, const wchar_t* value) {
    const std::wstring wide = toWide(name);
    saved_.emplace_back(wide, read(wide));
    SetEnvironmentVariableW(wide.c_str(), value);
  }
  static std::optional<std::wstring> read(const std::wstring& name) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
    return value;
  }

  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace player::testing
