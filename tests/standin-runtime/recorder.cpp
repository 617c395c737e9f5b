/*
 * Builds one JSON line per recorded call and appends it to the file that an environment variable
 * names; without that variable record does nothing. Arguments are turned into JSON when an Arg is
 * made, so record only joins them, and the failure switches are read from the environment afresh
 * on each query.
 */
#include "recorder.h"

namespace standin {

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

Arg::Arg(const wchar_t* text) {
  if (text == nullptr) {
    json_ = "null";
    return;
  }
  json_ = "\"";
  for (unsigned char c : toUtf8(text)) {
    switch (c) {
      case '"': json_ += "\\\""; break;
      case '\\': json_ += "\\\\"; break;
      case '\n': json_ += "\\n"; break;
      case '\r': json_ += "\\r"; break;
      case '\t': json_ += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          wsprintfA(escaped, "\\u%04x", c);
          json_ += escaped;
        } else {
          json_ += static_cast<char>(c);
        }
    }
  }
  json_ += "\"";
}

std::wstring environment(const wchar_t* name) {
  DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  // The first call counts the terminator, the second does not: "abc" gives needed 4 and length 3.
  // A value that grew in between no longer fits and comes back empty.
  value.resize(length < needed ? length : 0);
  return value;
}

bool failSwitch(const std::wstring& name) {
  // Commas at both ends make only whole names match: "environment" is not found in
  // ",environment-now,".
  std::wstring list = L"," + environment(L"STANDIN_FAIL") + L",";
  return list.find(L"," + name + L",") != std::wstring::npos;
}

void record(const char* call, const std::vector<Arg>& args) {
  std::wstring path = environment(L"STANDIN_RECORD");
  if (path.empty()) return;
  std::string line = std::string("{\"call\": \"") + call + "\", \"args\": [";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i].json();
  // Wall-clock milliseconds since 1970, for benchmarks that time the program.
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // FILETIME counts 100 ns ticks from 1601: dividing by 10000 gives milliseconds, and the constant
  // is the milliseconds from 1601 to 1970.
  line += "], \"at\": " + std::to_string(ticks / 10000 - 11644473600000ULL) + "}\n";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace standin
