#pragma once
// The test page's server, when the driver runs it itself: started from a
// command line and stopped again, so that a journey can start the player
// while nothing listens and bring the page up later. The server runs in a
// job of its own, so stopping it also ends what its command started (a
// shell's redirection, the interpreter).
#include <string>

#include "base/handles.h"
#include "base/portable/error.h"

namespace smoke {

class PageServer {
 public:
  PageServer(std::string commandLine, unsigned short port);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  bool configured() const { return !commandLine_.empty(); }
  player::MaybeError start();
  void stop();
  // Whether something accepts a connection on 127.0.0.1 at the port now.
  bool listening() const;
  // Whether the server's process still runs.
  bool running() const;
  unsigned short port() const { return port_; }

 private:
  std::string commandLine_;
  unsigned short port_;
  player::UniqueHandle job_;
  player::UniqueHandle process_;
};

}  // namespace smoke
