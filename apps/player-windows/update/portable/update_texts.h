#pragma once
// Every text the self-update gives the page, in one place.
//
// The page shows the Portuguese ones. The others are the update client's own
// error forms, in English (Get "<address>": <cause>, "download 404", ...),
// kept word for word because the page may rely on them: it may show them as
// they are or look for their start.
// Texts from the system (a file that cannot be opened, WinHTTP's messages)
// pass through as the system words them.
#include <string>
#include <string_view>

namespace player {

// The page's texts.
inline constexpr std::string_view kInvalidAddressText = "endereço inválido";
inline constexpr std::string_view kIncompleteText = "arquivo incompleto";
inline constexpr std::string_view kTooLargeText = "arquivo grande demais";
inline constexpr std::string_view kInvalidProgramText = "arquivo inválido";
inline constexpr std::string_view kBadSignatureText = "assinatura inválida";
// A signed release takes only a newer build of its own edition.
inline constexpr std::string_view kOlderVersionText = "versão mais antiga que a instalada";
inline constexpr std::string_view kSameVersionText = "versão igual à instalada";
inline constexpr std::string_view kOtherEditionText = "edição diferente";
inline constexpr std::string_view kNoVersionText = "arquivo sem versão";
// The running release's own version cannot be read: nothing to compare with.
inline constexpr std::string_view kNoInstalledVersionText = "versão instalada ilegível";
// Before the cause, when the new-build file cannot be written (a full disk):
// not the server's fault, unlike an incomplete file.
inline constexpr std::string_view kWriteErrorPrefix = "erro ao gravar: ";
// The cause in the client's form when the download's time runs out before the
// body has begun; once it has, the file is incomplete.
inline constexpr std::string_view kDownloadTimeText = "tempo limite do download esgotado";
// The download's thread failed inside the program (something thrown there).
inline constexpr std::string_view kInternalDownloadErrorText = "erro interno no download";
// A download stopped because the window closed: no page is left to read it.
inline constexpr std::string_view kCancelledText = "download cancelado";

// The client's causes, after Get "<address>": .
inline constexpr std::string_view kRedirectNotHttpsText = "redirect to a non-https address refused";
inline constexpr std::string_view kUnexpectedEndText = "unexpected EOF";
inline constexpr std::string_view kCertificateHostText = "certificate is not valid for this host name";
inline constexpr std::string_view kCertificateAuthorityText = "certificate signed by an unknown authority";
inline constexpr std::string_view kCertificateDateText = "certificate has expired or is not yet valid";
inline constexpr std::string_view kCertificateRevokedText = "certificate has been revoked";
inline constexpr std::string_view kCertificateInvalidText = "certificate is not valid";
// "stopped after 10 redirects", its count taken from kMaxUpdateRequests.
std::string redirectLimitText();
// invalid proxy address "proxy.lan:x": <cause>
std::string invalidProxyText(std::string_view proxy, std::string_view cause);
// proxy scheme "socks5" is not supported
std::string proxySchemeText(std::string_view scheme);

// The client's forms.
// "download 404"
std::string downloadStatusError(int status);
// Get "https://host/x.exe": cause   (operation "Get" or "parse")
std::string requestError(std::string_view operation, std::string_view url, std::string_view cause);
// open C:\x\p.exe.novo: reason
std::string openError(std::string_view path, std::string_view reason);
// rename C:\x\p.exe C:\x\p.exe.velho: reason
std::string renameError(std::string_view from, std::string_view to, std::string_view reason);

}  // namespace player
