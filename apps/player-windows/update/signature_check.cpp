#include "update/signature_check.h"

#include <optional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/wide_text.h"
#include "update/portable/program_image.h"
#include "update/portable/update_texts.h"
#include "update/trust_procedures.h"

namespace player {
namespace {

using trust::CertFindCertificateInStore;
using trust::CertGetCertificateChain;
using trust::CryptMsgGetParam;
using trust::CryptQueryObject;
using trust::WinVerifyTrust;
using trust::WTHelperGetProvSignerFromChain;
using trust::WTHelperProvDataFromStateData;

// Who signed a build, as the certificate names it (encoded names).
struct Signer {
  std::vector<unsigned char> subject;
  std::vector<unsigned char> issuer;
  bool operator==(const Signer&) const = default;
};

Signer signerOf(PCCERT_CONTEXT certificate) {
  const CERT_NAME_BLOB& subject = certificate->pCertInfo->Subject;
  const CERT_NAME_BLOB& issuer = certificate->pCertInfo->Issuer;
  return Signer{{subject.pbData, subject.pbData + subject.cbData},
                {issuer.pbData, issuer.pbData + issuer.cbData}};
}

void freeChain(PCCERT_CHAIN_CONTEXT chain) { trust::CertFreeCertificateChain(chain); }
void freeCertificate(PCCERT_CONTEXT certificate) { trust::CertFreeCertificateContext(certificate); }
void closeStore(HCERTSTORE store) { trust::CertCloseStore(store, 0); }
void closeMessage(HCRYPTMSG message) { trust::CryptMsgClose(message); }
using UniqueChain = UniqueHandleOf<PCCERT_CHAIN_CONTEXT, &freeChain>;
using UniqueCertificate = UniqueHandleOf<PCCERT_CONTEXT, &freeCertificate>;
using UniqueStore = UniqueHandleOf<HCERTSTORE, &closeStore>;
using UniqueCryptMessage = UniqueHandleOf<HCRYPTMSG, &closeMessage>;

// Whether the file at `path` carries a certificate table: the mark of a
// signed release, whether or not that signature still verifies.
Result<bool> carriesSignature(std::string_view path) {
  UniqueFile file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Error{std::string(kBadSignatureText)};
  std::string head(kProgramHeadBytes, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &got, nullptr)) {
    return Error{std::string(kBadSignatureText)};
  }
  head.resize(got);
  return hasCertificateTable(head);
}

// The signer named by the signature embedded in `path`, read without
// verifying it: the release that is running keeps its signer's name even
// after its certificate expired or its root lost the machine's trust.
std::optional<Signer> embeddedSigner(std::string_view path) {
  std::wstring widePath = toWide(path);
  UniqueStore store;
  UniqueCryptMessage message;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, widePath.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, store.put(),
                        message.put(), nullptr)) {
    return std::nullopt;
  }
  DWORD size = 0;
  if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0) {
    return std::nullopt;
  }
  std::vector<unsigned char> buffer(size);
  if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, buffer.data(), &size))
    return std::nullopt;
  auto* signerInfo = reinterpret_cast<CERT_INFO*>(buffer.data());
  UniqueCertificate certificate(CertFindCertificateInStore(
      store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, signerInfo, nullptr));
  if (!certificate) return std::nullopt;
  return signerOf(certificate.get());
}

// Chain problems that do not refuse a build: revocation servers that cannot
// be reached (soft fail). A confirmed revocation is CERT_TRUST_IS_REVOKED and
// refuses.
constexpr DWORD kSoftFailures = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
constexpr DWORD kRevocationWaitMs = 15'000;

// The signer's certificate must chain, for code signing, to a root that this
// computer trusts, valid at the time the signature was made (the timestamp's
// time when it has a valid one, else now), and not revoked. WinVerifyTrust
// checks most of this on Windows; Wine's does not, so it is checked here too.
bool chainIsTrusted(PCCERT_CONTEXT signer, FILETIME verifyAsOf) {
  LPSTR codeSigning[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = codeSigning;
  para.dwUrlRetrievalTimeout = kRevocationWaitMs;
  UniqueChain chain;
  const DWORD flags =
      CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
  if (!CertGetCertificateChain(nullptr, signer, &verifyAsOf, signer->hCertStore, &para, flags, nullptr,
                               chain.put())) {
    return false;
  }
  return (chain.get()->TrustStatus.dwErrorStatus & ~kSoftFailures) == 0;
}

// The time the signature is judged at: the provider's (a valid timestamp's
// time, else now); now when it names none.
FILETIME verificationTime(const CRYPT_PROVIDER_SGNR& signer) {
  if (signer.sftVerifyAsOf.dwHighDateTime != 0 || signer.sftVerifyAsOf.dwLowDateTime != 0) {
    return signer.sftVerifyAsOf;
  }
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

// The signer of the build open in `file`, when its signature verifies and
// its chain is trusted; nothing otherwise. The trust provider reads the very
// handle that will be renamed into place.
std::optional<Signer> verifiedSigner(HANDLE file, std::string_view path) {
  std::wstring widePath = toWide(path);
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = widePath.c_str();
  fileInfo.hFile = file;

  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;  // checked below, where an unreachable server can soft-fail
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  std::optional<Signer> found;
  if (verdict == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer != nullptr && signer->csCertChain > 0 && signer->pasCertChain[0].pCert != nullptr &&
        chainIsTrusted(signer->pasCertChain[0].pCert, verificationTime(*signer))) {
      found = signerOf(signer->pasCertChain[0].pCert);
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return found;
}

}  // namespace

Result<RunningBuild> checkUpdateSignature(std::string_view runningExe, HANDLE newBuild,
                                          std::string_view newBuildPath) {
  const Error refused{std::string(kBadSignatureText)};
  auto signedRelease = carriesSignature(runningExe);
  if (!signedRelease) return signedRelease.error();
  if (!signedRelease.value()) return RunningBuild::development;  // accepts any build
  std::optional<Signer> expected = embeddedSigner(runningExe);
  if (!expected) return refused;  // a signature that cannot even be read names no one
  std::optional<Signer> actual = verifiedSigner(newBuild, newBuildPath);
  if (!actual || *actual != *expected) return refused;
  return RunningBuild::release;
}

}  // namespace player
