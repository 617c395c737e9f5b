#pragma once
// The update client: one GET of an update address over HTTPS with WinHTTP,
// Windows' own client, so certificates are checked against Windows' roots.
// Redirects are followed here, not by WinHTTP, so that each hop can be held
// to https and given its Referer. No cookies, no Windows proxy settings: the
// proxy comes only from HTTPS_PROXY / NO_PROXY.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/portable/error.h"
#include "update/portable/byte_stream.h"
#include "update/portable/update_limits.h"

namespace player {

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
  // gzip-encoded. Fails on a read error, a connection that broke off, a body
  // shorter than its Content-Length or a damaged compressed stream.
  MaybeError copyBodyTo(ByteSink& sink);
  // Whether copyBodyTo stopped because the download's time ran out.
  bool outOfTime() const;

 private:
  std::unique_ptr<Handles> handles_;
};

// Sends the GET and follows redirects (at most 10 requests); the requests and
// the reading of the body must all end within `timeLimit`. The error is the
// client's text: Get "<address>": <cause>, or parse "<address>": <cause>.
Result<std::unique_ptr<UpdateResponse>> fetchUpdate(std::string_view address,
                                                    std::chrono::milliseconds timeLimit = kDownloadTimeLimit);

}  // namespace player
