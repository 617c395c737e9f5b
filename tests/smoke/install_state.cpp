/*
 * Reads back what an installation left in the file system and the registry, and deletes it again.
 * The readers keep "absent" or "unreadable" apart from a real answer through optional and Result
 * values. Removal takes its shortcut paths and registry names from the same sources as the
 * readers, so a change to those reaches both. It carries on after a failure and collects what is
 * left.
 */
#include "install_state.h"

#include <windows.h>

// These need windows.h first.
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/build_settings.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "install/portable/auto_start_value.h"

namespace smoke {
namespace {

// Binary mode keeps line ends as they are, so the comparison is byte for byte. An empty file gives
// an empty string, not nullopt.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(player::toWide(path)), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = player::toUtf8(path);
  // Windows wants this buffer released even when the call failed; a null pointer is accepted.
  CoTaskMemFree(path);
  return result;
}

}  // namespace

player::Result<bool> sameContents(const std::string& first, const std::string& second) {
  const auto a = readFile(first);
  if (!a) return player::Error{"cannot read " + first};
  const auto b = readFile(second);
  if (!b) return player::Error{"cannot read " + second};
  return *a == *b;
}

std::optional<std::string> runValue() {
  const std::wstring key = player::toWide(player::kRunKeyPath);
  const std::wstring name = player::toWide(player::editionName());
  DWORD bytes = 0;
  // The first call has no buffer and only asks for the size in bytes. A value of another type than
  // REG_SZ fails here and counts as absent.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // One character more than asked for: 20 bytes give 11 characters, so 22 bytes are offered to the
  // second call.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts off the terminating null and the spare character, which would otherwise stay in the
  // string.
  value.resize(wcslen(value.c_str()));
  return player::toUtf8(value);
}

std::vector<std::string> shortcutPaths() {
  const std::string name = player::shortcutFileName(player::settings::displayName());
  return {player::joinPath(knownFolder(FOLDERID_Desktop), name),
          player::joinPath(knownFolder(FOLDERID_Programs), name)};
}

player::Result<std::string> shortcutTarget(const std::string& linkPath) {
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  // Each later step runs only if the one before succeeded, so `status` holds the first failure
  // when it is checked once at the end.
  HRESULT status = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
  Microsoft::WRL::ComPtr<IPersistFile> file;
  if (SUCCEEDED(status)) status = link.As(&file);
  if (SUCCEEDED(status)) status = file->Load(player::toWide(linkPath).c_str(), STGM_READ);
  // SLGP_RAWPATH gives the path as stored, so environment variables in it stay unexpanded.
  std::wstring target(MAX_PATH * 4, L'\0');
  if (SUCCEEDED(status))
    status = link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH);
  if (FAILED(status)) return player::systemError(static_cast<uint32_t>(status));
  target.resize(wcslen(target.c_str()));
  return player::toUtf8(target);
}

std::vector<std::string> removeInstallation() {
  std::vector<std::string> left;
  std::error_code error;
  // The browser's helper processes may hold the user-data folder for a
  // moment after the program has ended.
  const std::filesystem::path folder(player::toWide(player::installDir()));
  // At most 20 tries with 500 ms after each failed one, so about 10 s of pauses; a folder that is
  // already gone costs none.
  for (int attempt = 0; attempt < 20 && std::filesystem::exists(folder, error); ++attempt) {
    std::filesystem::remove_all(folder, error);
    if (error) Sleep(500);
  }
  // Judged by whether the folder still exists, not by the error of the last try.
  if (std::filesystem::exists(folder, error)) left.push_back(player::installDir());
  for (const std::string& link : shortcutPaths()) {
    if (!DeleteFileW(player::toWide(link).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
      left.push_back(link);
  }
  const LSTATUS removed = RegDeleteKeyValueW(HKEY_CURRENT_USER, player::toWide(player::kRunKeyPath).c_str(),
                                             player::toWide(player::editionName()).c_str());
  // A value that was never there counts as removed, as a missing shortcut does above.
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) left.push_back("the log-on start value");
  return left;
}

}  // namespace smoke
