/*
 * Declares callable constants that take the place of crypt32 and wintrust functions, each built
 * from an export name and the SDK's own signature. The signature check reaches them by
 * using-declarations or the trust:: prefix, so its calls go to these objects and not to the global
 * functions of the same names.
 */
#pragma once
// The certificate and Authenticode procedures the signature check calls,
// loaded from System32 when an update first runs (see base/system_library.h).
// The chain parameters with the revocation wait (dwUrlRetrievalTimeout).
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "base/system_library.h"

namespace player::trust {

// decltype takes only the type of the global function, without calling it. The name string is a
// separate argument, so the two must be changed together.
template <system::ProcedureName Name, class Signature>
using Crypt32 = system::SystemProcedure<system::SystemDll::crypt32, Name, Signature>;
template <system::ProcedureName Name, class Signature>
using Wintrust = system::SystemProcedure<system::SystemDll::wintrust, Name, Signature>;

inline constexpr Crypt32<"CryptQueryObject", decltype(::CryptQueryObject)> CryptQueryObject;
// Called twice per signer: a null buffer yields the size, then the second call fills it.
inline constexpr Crypt32<"CryptMsgGetParam", decltype(::CryptMsgGetParam)> CryptMsgGetParam;
inline constexpr Crypt32<"CryptMsgClose", decltype(::CryptMsgClose)> CryptMsgClose;
inline constexpr Crypt32<"CertCloseStore", decltype(::CertCloseStore)> CertCloseStore;
inline constexpr Crypt32<"CertFindCertificateInStore", decltype(::CertFindCertificateInStore)>
    CertFindCertificateInStore;
inline constexpr Crypt32<"CertFreeCertificateContext", decltype(::CertFreeCertificateContext)>
    CertFreeCertificateContext;
inline constexpr Crypt32<"CertGetCertificateChain", decltype(::CertGetCertificateChain)>
    CertGetCertificateChain;
inline constexpr Crypt32<"CertFreeCertificateChain", decltype(::CertFreeCertificateChain)>
    CertFreeCertificateChain;

// Runs once to verify and again to close the state. What the two helpers below return belongs to
// that state, so the signer's names are copied before the close.
inline constexpr Wintrust<"WinVerifyTrust", decltype(::WinVerifyTrust)> WinVerifyTrust;
inline constexpr Wintrust<"WTHelperProvDataFromStateData", decltype(::WTHelperProvDataFromStateData)>
    WTHelperProvDataFromStateData;
inline constexpr Wintrust<"WTHelperGetProvSignerFromChain", decltype(::WTHelperGetProvSignerFromChain)>
    WTHelperGetProvSignerFromChain;

}  // namespace player::trust
