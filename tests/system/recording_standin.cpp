// A stand-in for a system program (rundll32, powershell): copied under that
// name into a folder put first on PATH, it appends its command line (UTF-8,
// one line per start) and its arguments as split by CommandLineToArgvW to the
// file named by PLAYER_STANDIN_LOG, with the PSModulePath it inherited (null
// when none), then exits 0.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(needed > 0 ? needed - 1 : 0, '\0');
  if (needed > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
  return out;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      wsprintfA(buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int wmain() {
  wchar_t logPath[32768];
  if (GetEnvironmentVariableW(L"PLAYER_STANDIN_LOG", logPath, 32768) == 0) return 0;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  wchar_t self[32768];
  GetModuleFileNameW(nullptr, self, 32768);

  // One JSON object per line: the raw command line, the split arguments, the
  // file that ran, the module path PowerShell would have inherited.
  std::string line = "{\"commandLine\":" + jsonString(utf8(GetCommandLineW())) + ",\"argv\":[";
  for (int i = 0; i < count; ++i) line += (i ? "," : "") + jsonString(utf8(argv[i]));
  line += "],\"image\":" + jsonString(utf8(self));
  std::wstring modulePath(32768, L'\0');
  SetLastError(0);
  const DWORD length = GetEnvironmentVariableW(L"PSModulePath", modulePath.data(), 32768);
  const bool inherited = length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  modulePath.resize(length);
  line +=
      ",\"PSModulePath\":" + (inherited ? jsonString(utf8(modulePath.c_str())) : std::string("null")) + "}\n";
  LocalFree(argv);

  HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  // PLAYER_STANDIN_STAY_MS keeps the stand-in running, so a test can tell
  // whether its starter waited for it.
  wchar_t stay[32];
  if (GetEnvironmentVariableW(L"PLAYER_STANDIN_STAY_MS", stay, 32) > 0) Sleep(wcstoul(stay, nullptr, 10));
  return 0;
}
