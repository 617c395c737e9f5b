#include "signature_check.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <optional>
#include <vector>

#include "core/update_rules.h"
#include "wide_text.h"

namespace player {
namespace {

using SubjectName = std::vector<unsigned char>;

// The encoded subject of the certificate that signed `path`, when WinVerifyTrust
// finds a valid signature chaining to a trusted root; nothing otherwise.
// Revocation is not checked: a check that needs the network would make every
// update fail while the revocation servers cannot be reached.
std::optional<SubjectName> validSignerSubject(std::string_view path) {
  std::wstring widePath = toWide(path);
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = widePath.c_str();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  std::optional<SubjectName> subject;
  if (verdict == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer != nullptr && signer->csCertChain > 0 && signer->pasCertChain[0].pCert != nullptr) {
      const CERT_NAME_BLOB& name = signer->pasCertChain[0].pCert->pCertInfo->Subject;
      subject = SubjectName(name.pbData, name.pbData + name.cbData);
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return subject;
}

}  // namespace

MaybeError checkUpdateSignature(std::string_view runningExe, std::string_view newBuild) {
  std::optional<SubjectName> running = validSignerSubject(runningExe);
  if (!running) return std::nullopt;  // a development build accepts any build
  std::optional<SubjectName> downloaded = validSignerSubject(newBuild);
  if (!downloaded || *downloaded != *running) return Error{std::string(kBadSignatureText)};
  return std::nullopt;
}

}  // namespace player
