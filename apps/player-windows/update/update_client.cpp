#include "update/update_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>

#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/environment.h"
#include "base/handles.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "update/portable/gzip_decoder.h"
#include "update/portable/update_limits.h"
#include "update/portable/update_rules.h"
#include "update/winhttp_procedures.h"

namespace player {
namespace {

struct InternetTraits {
  using Type = HINTERNET;
  static Type invalid() { return nullptr; }
  static void close(Type h) { winhttp::WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueHandleOf<InternetTraits>;

// Time limits of the update client, as far as WinHTTP can state them: it has
// a name-lookup and a connect limit but no single one for both, and no limit
// for the TLS handshake alone, which runs under the send and receive limits.
constexpr int kResolveTimeoutMs = 30'000;
constexpr int kConnectTimeoutMs = 30'000;
constexpr int kSendTimeoutMs = 10'000;     // the handshake's writes and the GET itself
constexpr int kReceiveTimeoutMs = 30'000;  // WinHTTP's default: a stalled server is an error, not a hang
constexpr DWORD kKeepAliveMs = 30'000;

// Options newer than MinGW's headers (documented values); a Windows version
// that does not know one refuses it and the download goes on without it.
#ifndef WINHTTP_OPTION_TCP_KEEPALIVE
#define WINHTTP_OPTION_TCP_KEEPALIVE 152
#endif
struct TcpKeepAlive {  // struct tcp_keepalive of mstcpip.h
  ULONG onoff;
  ULONG keepalivetime;
  ULONG keepaliveinterval;
};

constexpr int kBodyPiece = 64 * 1024;

// The time left of the whole download. Every WinHTTP limit is cut to what
// remains, so no single wait runs past the end.
class DownloadClock {
 public:
  explicit DownloadClock(std::chrono::milliseconds limit) : end_(std::chrono::steady_clock::now() + limit) {}
  bool expired() const { return remainingMs() <= 0; }
  // `limitMs`, or less when less time is left (never 0, which WinHTTP reads
  // as "no limit").
  int bound(int limitMs) const { return static_cast<int>(std::clamp<long long>(remainingMs(), 1, limitMs)); }

 private:
  long long remainingMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now())
        .count();
  }
  std::chrono::steady_clock::time_point end_;
};

// WinHTTP's own codes carry their texts in winhttp.dll; under Wine some have
// none, so the common ones keep a plain English fallback.
std::string winHttpMessage(DWORD code) {
  if (std::string text = systemMessageText(code, GetModuleHandleW(L"winhttp.dll")); !text.empty())
    return text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "a connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection with the server was reset or terminated";
    case ERROR_WINHTTP_SECURE_FAILURE: return "a security error occurred in the TLS connection";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "an error occurred in the secure channel support";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "the certificate's host name is not valid";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "the certificate was issued by an unknown authority";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the certificate has expired or is not yet valid";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server response could not be parsed";
    case ERROR_WINHTTP_INVALID_URL: return "the URL is invalid";
    default: return "WinHTTP error " + std::to_string(code);
  }
}

// What the TLS layer reported about the certificate, in the caller's words.
std::string secureFailureText(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
    return "certificate is not valid for this host name";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return "certificate signed by an unknown authority";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
    return "certificate has expired or is not yet valid";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return "certificate has been revoked";
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return "certificate is not valid";
  return {};
}

void CALLBACK onSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && info != nullptr) {
    *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(info);
  }
}

// A request option that older Windows versions may not know.
template <class T>
void setOptionIfKnown(HINTERNET handle, DWORD option, T value) {
  winhttp::WinHttpSetOption(handle, option, &value, sizeof(value));
}

std::string environmentProxyValue(const char* upper, const char* lower) {
  std::string value = environmentVariable(upper);
  return value.empty() ? environmentVariable(lower) : value;
}

std::wstring userAgent() {
  return toWide(std::string(kUpdateAgentName) + "/" + std::string(settings::appVersion()));
}

// One session per request, so that the proxy is chosen per hop: WinHTTP
// takes it at the session (under Wine a request-level proxy is ignored).
Result<UniqueInternet> openSession(const std::optional<ProxyChoice>& proxy, const DownloadClock& clock) {
  // The Windows proxy settings are never read: either no proxy or the one
  // named here.
  std::wstring proxyName = proxy ? toWide(proxy->hostPort) : std::wstring();
  UniqueInternet session(winhttp::WinHttpOpen(
      userAgent().c_str(), proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
      proxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME, proxy ? L"" : WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Error{winHttpMessage(GetLastError())};
  winhttp::WinHttpSetTimeouts(session.get(), clock.bound(kResolveTimeoutMs), clock.bound(kConnectTimeoutMs),
                              clock.bound(kSendTimeoutMs), clock.bound(kReceiveTimeoutMs));
  setOptionIfKnown<DWORD>(session.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                          WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  setOptionIfKnown<DWORD>(session.get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, WINHTTP_PROTOCOL_FLAG_HTTP2);
  setOptionIfKnown(session.get(), WINHTTP_OPTION_TCP_KEEPALIVE, TcpKeepAlive{1, kKeepAliveMs, 1000});
  return session;
}

std::wstring headerText(HINTERNET request, DWORD query) {
  DWORD size = 0;
  winhttp::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                               WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!winhttp::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                                    WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct UpdateResponse::Handles {
  UniqueInternet session;
  UniqueInternet connection;
  UniqueInternet request;
  int status = 0;
  bool gzip = false;
  std::optional<std::uint64_t> contentLength;
  std::string address;  // the one that answered, for error texts
  bool outOfTime = false;
  DownloadClock clock{kDownloadTimeLimit};
};

namespace {

// The raw body as WinHTTP hands it over, held to its announced length.
class RawBody : public ByteSource {
 public:
  explicit RawBody(UpdateResponse::Handles& handles) : handles_(handles) {}
  Result<std::size_t> read(unsigned char* buffer, std::size_t capacity) override {
    HINTERNET request = handles_.request.get();
    if (handles_.clock.expired()) return timedOut();
    setOptionIfKnown<DWORD>(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, handles_.clock.bound(kReceiveTimeoutMs));
    // Ask only for what has arrived: WinHTTP may otherwise wait to fill the
    // whole piece, and a server that trickles bytes would hold it there far
    // past the download's time limit.
    DWORD available = 0;
    if (!winhttp::WinHttpQueryDataAvailable(request, &available)) return failure();
    if (handles_.clock.expired()) return timedOut();
    DWORD got = 0;
    DWORD ask = static_cast<DWORD>(
        std::min<std::size_t>({capacity, static_cast<std::size_t>(kBodyPiece), available}));
    if (ask > 0 && !winhttp::WinHttpReadData(request, buffer, ask, &got)) return failure();
    received_ += got;
    if (got == 0 && handles_.contentLength && received_ < *handles_.contentLength) {
      return Error{"unexpected EOF"};
    }
    return static_cast<std::size_t>(got);
  }

 private:
  Error failure() {
    DWORD code = GetLastError();
    if (handles_.clock.expired()) return timedOut();
    return Error{winHttpMessage(code)};
  }
  Error timedOut() {
    handles_.outOfTime = true;
    return Error{requestError("Get", handles_.address, kDownloadTimeText)};
  }

  UpdateResponse::Handles& handles_;
  std::uint64_t received_ = 0;
};

struct Hop {
  std::unique_ptr<UpdateResponse::Handles> handles;
  std::wstring location;
};

Result<Hop> sendOne(const std::string& address, const std::optional<std::string>& referer,
                    const DownloadClock& clock) {
  auto fail = [&](std::string cause) { return Error{requestError("Get", address, cause)}; };
  if (clock.expired()) return fail(std::string(kDownloadTimeText));
  auto url = parseUrl(address);
  if (!url) return Error{requestError("parse", address, url.error().text)};
  if (url.value().scheme != "https") return fail("refused: an update is only fetched over https");
  auto proxy = proxyFor(url.value(), environmentProxyValue("HTTPS_PROXY", "https_proxy"),
                        environmentProxyValue("NO_PROXY", "no_proxy"));
  if (!proxy) return fail(proxy.error().text);

  auto handles = std::make_unique<UpdateResponse::Handles>();
  handles->address = address;
  handles->clock = clock;
  auto session = openSession(proxy.value(), clock);
  if (!session) return fail(session.error().text);
  handles->session = std::move(session.value());
  handles->connection.reset(
      winhttp::WinHttpConnect(handles->session.get(), toWide(url.value().host).c_str(), url.value().port, 0));
  if (!handles->connection) return fail(winHttpMessage(GetLastError()));
  handles->request.reset(winhttp::WinHttpOpenRequest(
      handles->connection.get(), L"GET", toWide(url.value().target).c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES,
      WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!handles->request) return fail(winHttpMessage(GetLastError()));
  HINTERNET request = handles->request.get();

  setOptionIfKnown<DWORD>(request, WINHTTP_OPTION_DISABLE_FEATURE,
                          WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS);
  setOptionIfKnown<DWORD>(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  if (proxy.value() && proxy.value()->hasCredentials) {
    std::wstring user = toWide(proxy.value()->user);
    std::wstring password = toWide(proxy.value()->password);
    winhttp::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                   user.c_str(), password.c_str(), nullptr);
  }
  DWORD secureFlags = 0;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secureFlags);
  winhttp::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  winhttp::WinHttpSetStatusCallback(request, onSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  // The Referer goes with the other headers: WinHTTP under Wine drops the
  // one given to WinHttpOpenRequest.
  std::wstring headers = L"Accept-Encoding: gzip\r\n";
  if (referer) headers += L"Referer: " + toWide(*referer) + L"\r\n";
  if (!winhttp::WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA,
                                   0, 0, 0) ||
      !winhttp::WinHttpReceiveResponse(request, nullptr)) {
    DWORD code = GetLastError();
    if (clock.expired()) return fail(std::string(kDownloadTimeText));
    std::string certificate = secureFailureText(secureFlags);
    return fail(certificate.empty() ? winHttpMessage(code) : certificate);
  }
  winhttp::WinHttpSetStatusCallback(request, nullptr, 0, 0);

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!winhttp::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                    WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(winHttpMessage(GetLastError()));
  }
  handles->status = static_cast<int>(status);
  Hop hop;
  if (isRedirect(handles->status)) hop.location = headerText(request, WINHTTP_QUERY_LOCATION);

  std::wstring encoding = headerText(request, WINHTTP_QUERY_CONTENT_ENCODING);
  handles->gzip = _wcsicmp(encoding.c_str(), L"gzip") == 0;
  std::wstring length = headerText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length.empty()) {
    wchar_t* end = nullptr;
    unsigned long long value = wcstoull(length.c_str(), &end, 10);
    if (end != length.c_str() && *end == L'\0') handles->contentLength = value;
  }
  hop.handles = std::move(handles);
  return hop;
}

}  // namespace

UpdateResponse::UpdateResponse(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
UpdateResponse::~UpdateResponse() = default;

int UpdateResponse::status() const { return handles_->status; }
bool UpdateResponse::outOfTime() const { return handles_->outOfTime; }

MaybeError UpdateResponse::copyBodyTo(ByteSink& sink) {
  RawBody body(*handles_);
  if (handles_->gzip) return gunzip(body, sink);
  std::vector<unsigned char> piece(kBodyPiece);
  for (;;) {
    auto got = body.read(piece.data(), piece.size());
    if (!got) return got.error();
    if (got.value() == 0) return std::nullopt;
    if (MaybeError failed = sink.write(piece.data(), got.value())) return failed;
  }
}

Result<std::unique_ptr<UpdateResponse>> fetchUpdate(std::string_view address,
                                                    std::chrono::milliseconds timeLimit) {
  const DownloadClock clock(timeLimit);
  std::string current(address);
  std::optional<std::string> referer;
  for (int request = 1;; ++request) {
    auto hop = sendOne(current, referer, clock);
    if (!hop) return hop.error();
    if (hop.value().location.empty()) {
      return std::make_unique<UpdateResponse>(std::move(hop.value().handles));
    }
    // The redirect's body is never read; closing the handles drops it.
    auto next = resolveLocation(current, toUtf8(hop.value().location));
    if (!next) return Error{requestError("parse", toUtf8(hop.value().location), next.error().text)};
    if (request == kMaxUpdateRequests) {
      return Error{requestError("Get", next.value(), "stopped after 10 redirects")};
    }
    if (!next.value().starts_with("https://")) {
      return Error{requestError("Get", next.value(), "redirect to a non-https address refused")};
    }
    referer = refererFor(current, next.value());
    current = std::move(next.value());
  }
}

}  // namespace player
