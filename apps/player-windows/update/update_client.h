#pragma once
// The update client: one GET of an update address over HTTPS with WinHTTP,
// Windows' own client, so certificates are checked against Windows' roots.
// Redirects are followed here by the rules of update_client_rules.h, not by WinHTTP.
// WinHTTP only carries out each hop. No cookies, no Windows proxy settings: the
// proxy comes only from HTTPS_PROXY / NO_PROXY.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/handles.h"
#include "base/portable/error.h"
#include "base/portable/url.h"
#include "update/portable/byte_stream.h"
#include "update/portable/download_progress.h"
#include "update/portable/update_limits.h"

namespace player {

// Stops a download from another thread: the request under way is closed,
// which ends a WinHTTP call waiting on the network at once, and the client
// starts nothing more. Outlives the download it is given to.
class DownloadCancel {
 public:
  DownloadCancel() = default;
  DownloadCancel(const DownloadCancel&) = delete;
  DownloadCancel& operator=(const DownloadCancel&) = delete;

  void cancel();  // any thread
  bool cancelled() const;

  // The client's side. The request it is about to wait on; false once
  // cancelled, and then it is left to its owner.
  bool watch(void* request);
  // Its owner is about to close the request: true when cancel() closed it
  // already, and the owner must not close it again.
  bool forget(void* request);

 private:
  mutable SlimLock lock_;
  bool cancelled_ = false;
  void* request_ = nullptr;
  bool closed_ = false;
};

// A response that has arrived: the final status and its still unread body.
// Destroying it closes the request, the connection and the session.
class UpdateResponse {
 public:
  struct Handles;
  explicit UpdateResponse(std::unique_ptr<Handles> handles);
  ~UpdateResponse();
  UpdateResponse(const UpdateResponse&) = delete;
  UpdateResponse& operator=(const UpdateResponse&) = delete;

  int status() const;
  // Streams the body to `sink` in pieces, decompressed when the response is
  // gzip-encoded, telling `progress` the steps worth showing (ProgressSteps).
  // Fails on a read error, a connection that broke off, a body shorter than
  // its Content-Length, a damaged compressed stream, the download's time
  // running out, or a cancel.
  MaybeError copyBodyTo(ByteSink& sink, const std::function<void(const DownloadProgress&)>& progress = {});

 private:
  std::unique_ptr<Handles> handles_;
};

// Sends the GET of an https address and follows redirects by the rule of
// update_client_rules.h; the requests and the reading of the body must all end within
// `timeLimit`. The error is the client's text: Get "<address>": <cause>, or
// parse "<address>": <cause>. `cancel`, when given, outlives the response.
Result<std::unique_ptr<UpdateResponse>> fetchUpdate(const Url& address,
                                                    std::chrono::milliseconds timeLimit = kDownloadTimeLimit,
                                                    DownloadCancel* cancel = nullptr);

}  // namespace player
