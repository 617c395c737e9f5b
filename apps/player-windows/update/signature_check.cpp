#include "update/signature_check.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <optional>
#include <vector>

#include "update/portable/update_rules.h"
#include "base/handles.h"
#include "base/wide_text.h"

namespace player {
namespace {

using SubjectName = std::vector<unsigned char>;

struct ChainTraits {
  using Type = PCCERT_CHAIN_CONTEXT;
  static Type invalid() { return nullptr; }
  static void close(Type chain) { CertFreeCertificateChain(chain); }
};

// The signer's certificate must chain, for code signing, to a root that this
// computer trusts. WinVerifyTrust checks this on Windows; under Wine it does
// not, so the chain is checked here too (time validity is left to
// WinVerifyTrust, which honours the signature's timestamp).
bool chainsToTrustedRoot(PCCERT_CONTEXT signer) {
  LPSTR codeSigning[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = codeSigning;
  UniqueHandleOf<ChainTraits> chain;
  if (!CertGetCertificateChain(nullptr, signer, nullptr, signer->hCertStore, &para, 0, nullptr, chain.put())) {
    return false;
  }
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain.get(), &policy, &status) &&
         status.dwError == 0;
}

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
    if (signer != nullptr && signer->csCertChain > 0 && signer->pasCertChain[0].pCert != nullptr &&
        chainsToTrustedRoot(signer->pasCertChain[0].pCert)) {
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
