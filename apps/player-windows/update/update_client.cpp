#include "update/update_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/build_settings.h"
#include "base/environment.h"
#include "base/handles.h"
#include "base/system_error.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "update/portable/gzip_decoder.h"
#include "update/portable/update_client_rules.h"
#include "update/portable/update_limits.h"
#include "update/portable/update_texts.h"
#include "update/winhttp_procedures.h"

namespace player {
namespace {

void closeInternet(HINTERNET handle) { winhttp::WinHttpCloseHandle(handle); }
using UniqueInternet = UniqueHandleOf<HINTERNET, &closeInternet>;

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

// The body is read as it arrives, a TLS record or so at a time; the piece only
// caps one read when much has arrived at once.
constexpr int kBodyPiece = 256 * 1024;

// The time left of the whole download. Every WinHTTP limit is cut to what
// remains, so no single wait runs past the end.
class DownloadClock {
 public:
  // Read off the system's tick count, as the rest of the program times
  // itself; std::chrono's steady clock would bring the runtime's POSIX
  // clock layer into the program.
  explicit DownloadClock(std::chrono::milliseconds limit) : endMs_(nowMs() + limit.count()) {}
  bool expired() const { return remainingMs() <= 0; }
  // `limitMs`, or less when less time is left (never 0, which WinHTTP reads
  // as "no limit").
  int bound(int limitMs) const { return static_cast<int>(std::clamp<long long>(remainingMs(), 1, limitMs)); }

 private:
  static long long nowMs() { return static_cast<long long>(system::tickCount64()); }
  long long remainingMs() const { return endMs_ - nowMs(); }
  long long endMs_;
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

// What the TLS layer reported about the certificate, in the client's words.
std::string_view secureFailureText(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return kCertificateHostText;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return kCertificateAuthorityText;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return kCertificateDateText;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return kCertificateRevokedText;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return kCertificateInvalidText;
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

}  // namespace

void DownloadCancel::cancel() {
  std::lock_guard<SlimLock> guard(lock_);
  cancelled_ = true;
  if (request_ == nullptr || closed_) return;
  // Closing the request from another thread is how WinHTTP lets a waiting
  // call go: it returns at once with an error.
  winhttp::WinHttpCloseHandle(request_);
  closed_ = true;
}

bool DownloadCancel::cancelled() const {
  std::lock_guard<SlimLock> guard(lock_);
  return cancelled_;
}

bool DownloadCancel::watch(void* request) {
  std::lock_guard<SlimLock> guard(lock_);
  if (cancelled_) return false;
  request_ = request;
  closed_ = false;
  return true;
}

bool DownloadCancel::forget(void* request) {
  std::lock_guard<SlimLock> guard(lock_);
  if (request_ != request) return false;
  request_ = nullptr;
  return std::exchange(closed_, false);
}

struct UpdateResponse::Handles {
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    // A request the cancel closed must not be closed twice.
    if (cancel != nullptr && cancel->forget(request.get())) request.release();
  }

  DownloadCancel* cancel = nullptr;
  UniqueInternet session;
  UniqueInternet connection;
  UniqueInternet request;
  int status = 0;
  bool gzip = false;
  std::optional<std::uint64_t> contentLength;
  std::string address;  // the one that answered, as written, for error texts
  DownloadClock clock{kDownloadTimeLimit};
  int receiveLimitMs = 0;  // the receive limit last set on the request
};

namespace {

bool cancelled(const UpdateResponse::Handles& handles) {
  return handles.cancel != nullptr && handles.cancel->cancelled();
}

// The raw body as WinHTTP hands it over, held to its announced length.
class RawBody : public ByteSource {
 public:
  RawBody(UpdateResponse::Handles& handles, const std::function<void(const DownloadProgress&)>& progress)
      : handles_(handles), progress_(progress) {}
  Result<std::size_t> read(unsigned char* buffer, std::size_t capacity) override {
    HINTERNET request = handles_.request.get();
    if (cancelled(handles_)) return Error{std::string(kCancelledText)};
    if (handles_.clock.expired()) return timedOut();
    shortenReceiveLimit(request);
    // Ask only for what has arrived: WinHTTP may otherwise wait to fill the
    // whole piece, and a server that trickles bytes would hold it there far
    // past the download's time limit. Each wait is one receive, within the
    // receive limit; the clock is read between waits.
    DWORD available = 0;
    if (!winhttp::WinHttpQueryDataAvailable(request, &available)) return failure();
    DWORD got = 0;
    DWORD ask = static_cast<DWORD>(
        std::min<std::size_t>({capacity, static_cast<std::size_t>(kBodyPiece), available}));
    if (ask > 0 && !winhttp::WinHttpReadData(request, buffer, ask, &got)) return failure();
    received_ += got;
    tell();
    if (got == 0 && handles_.contentLength && received_ < *handles_.contentLength) {
      return Error{std::string(kUnexpectedEndText)};
    }
    return static_cast<std::size_t>(got);
  }

  // The first step is told before anything is read: the length is known as
  // soon as the headers are.
  void tell() {
    const DownloadProgress now{received_, handles_.contentLength};
    if (progress_ && steps_.worthTelling(now)) progress_(now);
  }

 private:
  // The receive limit is cut to the time left only once that is shorter:
  // setting it costs a call into the socket, and a fast download reads
  // thousands of pieces a second.
  void shortenReceiveLimit(HINTERNET request) {
    const int bound = handles_.clock.bound(kReceiveTimeoutMs);
    if (bound == handles_.receiveLimitMs) return;
    setOptionIfKnown<DWORD>(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, bound);
    handles_.receiveLimitMs = bound;
  }

  Error failure() {
    DWORD code = GetLastError();
    if (cancelled(handles_)) return Error{std::string(kCancelledText)};
    if (handles_.clock.expired()) return timedOut();
    return Error{winHttpMessage(code)};
  }
  Error timedOut() { return Error{requestError("Get", handles_.address, kDownloadTimeText)}; }

  UpdateResponse::Handles& handles_;
  const std::function<void(const DownloadProgress&)>& progress_;
  ProgressSteps steps_;
  std::uint64_t received_ = 0;
};

// The request of one hop, and its address as written for error texts.
struct HopRequest {
  const Url& url;
  const DownloadClock& clock;
  Error fail(std::string_view cause) const { return Error{requestError("Get", url.written, cause)}; }
};

Result<std::optional<ProxyChoice>> proxyFromEnvironment(const Url& url) {
  return proxyFor(url, environmentProxyValue("HTTPS_PROXY", "https_proxy"),
                  environmentProxyValue("NO_PROXY", "no_proxy"));
}

void setProxyCredentials(HINTERNET request, const ProxyChoice& proxy) {
  std::wstring user = toWide(proxy.user);
  std::wstring password = toWide(proxy.password);
  winhttp::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                 password.c_str(), nullptr);
}

// Session, connection and request of one hop, WinHTTP's own redirects and
// cookies off.
MaybeError openRequest(const HopRequest& hop, const std::optional<ProxyChoice>& proxy,
                       UpdateResponse::Handles& handles) {
  auto session = openSession(proxy, hop.clock);
  if (!session) return hop.fail(session.error().text);
  handles.session = std::move(session.value());
  handles.connection.reset(
      winhttp::WinHttpConnect(handles.session.get(), toWide(hop.url.host).c_str(), hop.url.port, 0));
  if (!handles.connection) return hop.fail(winHttpMessage(GetLastError()));
  // Secure whatever the address says: the update is only ever fetched over TLS.
  handles.request.reset(winhttp::WinHttpOpenRequest(
      handles.connection.get(), L"GET", toWide(hop.url.target).c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES,
      WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!handles.request) return hop.fail(winHttpMessage(GetLastError()));
  if (handles.cancel != nullptr && !handles.cancel->watch(handles.request.get()))
    return hop.fail(kCancelledText);
  setOptionIfKnown<DWORD>(handles.request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                          WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS);
  setOptionIfKnown<DWORD>(handles.request.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                          WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  if (proxy && proxy->hasCredentials) setProxyCredentials(handles.request.get(), *proxy);
  return std::nullopt;
}

// Sends the GET and waits for the answer's headers. A certificate the TLS
// layer refused is named in the client's words.
MaybeError sendRequest(const HopRequest& hop, const UpdateResponse::Handles& handles,
                       const std::optional<std::string>& referer) {
  HINTERNET request = handles.request.get();
  DWORD secureFlags = 0;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secureFlags);
  winhttp::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  winhttp::WinHttpSetStatusCallback(request, onSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  // The Referer goes with the other headers: WinHTTP under Wine drops the
  // one given to WinHttpOpenRequest.
  std::wstring headers = L"Accept-Encoding: gzip\r\n";
  if (referer) headers += L"Referer: " + toWide(*referer) + L"\r\n";
  const bool answered = winhttp::WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L),
                                                    WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                        winhttp::WinHttpReceiveResponse(request, nullptr);
  const DWORD code = GetLastError();
  winhttp::WinHttpSetStatusCallback(request, nullptr, 0, 0);
  if (answered) return std::nullopt;
  if (cancelled(handles)) return hop.fail(kCancelledText);
  if (hop.clock.expired()) return hop.fail(kDownloadTimeText);
  std::string_view certificate = secureFailureText(secureFlags);
  return hop.fail(certificate.empty() ? winHttpMessage(code) : std::string(certificate));
}

// The answer's status and Location, and what reading its body needs.
Result<HopAnswer> readAnswer(const HopRequest& hop, UpdateResponse::Handles& handles) {
  HINTERNET request = handles.request.get();
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!winhttp::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                    WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return hop.fail(winHttpMessage(GetLastError()));
  }
  handles.status = static_cast<int>(status);
  handles.gzip = _wcsicmp(headerText(request, WINHTTP_QUERY_CONTENT_ENCODING).c_str(), L"gzip") == 0;
  std::wstring length = headerText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length.empty()) {
    wchar_t* end = nullptr;
    unsigned long long value = wcstoull(length.c_str(), &end, 10);
    if (end != length.c_str() && *end == L'\0') handles.contentLength = value;
  }
  return HopAnswer{handles.status, toUtf8(headerText(request, WINHTTP_QUERY_LOCATION))};
}

struct Hop {
  std::unique_ptr<UpdateResponse::Handles> handles;
  HopAnswer answer;
};

// Carries out one hop: the GET of `url`, up to the answer's headers.
Result<Hop> sendOne(const Url& url, const std::optional<std::string>& referer, const DownloadClock& clock,
                    DownloadCancel* cancel) {
  const HopRequest hop{url, clock};
  if (clock.expired()) return hop.fail(kDownloadTimeText);
  auto proxy = proxyFromEnvironment(url);
  if (!proxy) return hop.fail(proxy.error().text);
  auto handles = std::make_unique<UpdateResponse::Handles>();
  handles->cancel = cancel;
  handles->address = url.written;
  handles->clock = clock;
  if (MaybeError failed = openRequest(hop, proxy.value(), *handles)) return *failed;
  if (MaybeError failed = sendRequest(hop, *handles, referer)) return *failed;
  auto answer = readAnswer(hop, *handles);
  if (!answer) return answer.error();
  return Hop{std::move(handles), std::move(answer.value())};
}

}  // namespace

UpdateResponse::UpdateResponse(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
UpdateResponse::~UpdateResponse() = default;

int UpdateResponse::status() const { return handles_->status; }

MaybeError UpdateResponse::copyBodyTo(ByteSink& sink,
                                      const std::function<void(const DownloadProgress&)>& progress) {
  RawBody body(*handles_, progress);
  body.tell();
  if (handles_->gzip) return gunzip(body, sink);
  // Reads are gathered into whole pieces before they are written: a read
  // gives only what has arrived (under Wine one TLS record, a few KiB), and
  // a write per record costs about as much as the receiving does.
  std::vector<unsigned char> piece(kBodyPiece);
  std::size_t filled = 0;
  for (;;) {
    auto got = body.read(piece.data() + filled, piece.size() - filled);
    if (!got) return got.error();
    filled += got.value();
    const bool ended = got.value() == 0;
    if (filled == piece.size() || (ended && filled > 0)) {
      if (MaybeError failed = sink.write(piece.data(), filled)) return failed;
      filled = 0;
    }
    if (ended) return std::nullopt;
  }
}

Result<std::unique_ptr<UpdateResponse>> fetchUpdate(const Url& address, std::chrono::milliseconds timeLimit,
                                                    DownloadCancel* cancel) {
  const DownloadClock clock(timeLimit);
  Url current = address;
  std::optional<std::string> referer;
  for (int requests = 1;; ++requests) {
    auto hop = sendOne(current, referer, clock, cancel);
    if (!hop) return hop.error();
    auto next = nextHop(current, hop.value().answer, requests);
    if (!next) return next.error();
    if (!next.value()) return std::make_unique<UpdateResponse>(std::move(hop.value().handles));
    // The redirect's body is never read; closing its handles drops it.
    current = std::move(next.value()->url);
    referer = std::move(next.value()->referer);
  }
}

}  // namespace player
