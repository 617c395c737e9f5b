// Stand-in for PowerShell under Wine, which has none that runs scripts: it
// reads the shortcut script the program passes with -Command and does what
// that script asks, through the shell's own link object: for the Desktop and
// the Start-menu Programs folder, save a shortcut with the script's name,
// target and working folder. Any other script makes it exit 1. Like Windows
// PowerShell, it fails (exit 1, no shortcut) when the module path it inherits
// names PowerShell 7's module folders: 5.1 would load 7's copies of its
// standard modules from there, and New-Object and Join-Path would fail.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cwctype>
#include <optional>
#include <string>

namespace {

bool isSingleQuote(wchar_t c) { return c == L'\'' || (c >= 0x2018 && c <= 0x201B); }

// The single-quoted literal right after `marker`, read as PowerShell reads
// it: a doubled quote character stands for itself, a lone one ends it.
std::optional<std::wstring> literalAfter(const std::wstring& script, const std::wstring& marker) {
  size_t pos = script.find(marker);
  if (pos == std::wstring::npos) return std::nullopt;
  pos += marker.size();
  if (pos >= script.size() || !isSingleQuote(script[pos])) return std::nullopt;
  std::wstring value;
  for (++pos; pos < script.size(); ++pos) {
    if (!isSingleQuote(script[pos])) {
      value += script[pos];
    } else if (pos + 1 < script.size() && isSingleQuote(script[pos + 1])) {
      value += script[pos++];
    } else {
      return value;
    }
  }
  return std::nullopt;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
  CoTaskMemFree(path);
  return result;
}

bool saveShortcut(const std::wstring& file, const std::wstring& target, const std::wstring& folder) {
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  Microsoft::WRL::ComPtr<IPersistFile> persist;
  return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
         SUCCEEDED(link->SetPath(target.c_str())) && SUCCEEDED(link->SetWorkingDirectory(folder.c_str())) &&
         SUCCEEDED(link.As(&persist)) && SUCCEEDED(persist->Save(file.c_str(), TRUE));
}

bool inheritsPowerShell7Modules() {
  std::wstring modulePath(32768, L'\0');
  modulePath.resize(GetEnvironmentVariableW(L"PSModulePath", modulePath.data(), 32768));
  for (wchar_t& c : modulePath) c = static_cast<wchar_t>(towlower(c));
  return modulePath.find(L"\\powershell\\7\\modules") != std::wstring::npos ||
         modulePath.find(L"\\documents\\powershell\\modules") != std::wstring::npos;
}

}  // namespace

int wmain() {
  if (inheritsPowerShell7Modules()) return 1;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring script;
  for (int i = 1; i + 1 < count; ++i) {
    if (std::wstring(argv[i]) == L"-Command") script = argv[i + 1];
  }
  LocalFree(argv);
  const auto name = literalAfter(script, L"(Join-Path $folder ");
  const auto target = literalAfter(script, L"$link.TargetPath = ");
  const auto folder = literalAfter(script, L"$link.WorkingDirectory = ");
  if (!name || !target || !folder) return 1;

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  bool saved = true;
  for (REFKNOWNFOLDERID place : {FOLDERID_Desktop, FOLDERID_Programs}) {
    const std::wstring directory = knownFolder(place);
    CreateDirectoryW(directory.c_str(), nullptr);
    saved = saveShortcut(directory + L"\\" + *name, *target, *folder) && saved;
  }
  CoUninitialize();
  return saved ? 0 : 1;
}
