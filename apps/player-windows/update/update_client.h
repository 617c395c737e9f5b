#pragma once
// The update client: one GET of an update address over HTTPS with WinHTTP,
// Windows' own client, so certificates are checked against Windows' roots.
// Redirects are followed here by the rules of update_client_rules.h, not by WinHTTP.
// WinHTTP only carries out each hop. No cookies, no Windows proxy settings: the
// proxy comes only from HTTPS_PROXY / NO_PROXY.
#include <chrono>
#include <cstdint>
#include <memory>

#include "base/portable/error.h"
#include "base/portable/url.h"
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
  // shorter than its Content-Length, a damaged compressed stream or the
  // download's time running out.
  MaybeError copyBodyTo(ByteSink& sink);

 private:
  std::unique_ptr<Handles> handles_;
};

// Sends the GET of an https address and follows redirects by the rule of
// update_client_rules.h; the requests and the reading of the body must all end within
// `timeLimit`. The error is the client's text: Get "<address>": <cause>, or
// parse "<address>": <cause>.
Result<std::unique_ptr<UpdateResponse>> fetchUpdate(const Url& address,
                                                    std::chrono::milliseconds timeLimit = kDownloadTimeLimit);

}  // namespace player
