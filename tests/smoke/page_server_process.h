#pragma once
// The test page's server, when the driver runs it itself: started from a
// command line and stopped again, so that a journey can start the player
// while nothing listens and bring the page up later, or serve the page
// another way (a redirect to https). The server runs in a
// job of its own, so stopping it also ends what its command started (a
// shell's redirection, the interpreter).
#include <string>

#include "base/handles.h"
#include "base/portable/error.h"

namespace smoke {

class PageServer {
 public:
  explicit PageServer(unsigned short port);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Stops the server that runs, if any, and starts `commandLine`.
  player::MaybeError start(const std::string& commandLine);
  void stop();
  // Whether something accepts a connection on 127.0.0.1 at the port now.
  bool listening() const;
  // Whether the server's process still runs.
  bool running() const;
  unsigned short port() const { return port_; }

 private:
  unsigned short port_;
  player::UniqueHandle job_;
  player::UniqueHandle process_;
};

}  // namespace smoke
