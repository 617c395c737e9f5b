// Fuzzes the page bridge's message handler with the program's own handlers
// over recording stand-ins, and the JSON reader and writer it is built on.
// Built by tests/fuzz/CMakeLists.txt (clang, libFuzzer, ASan, UBSan), run by scripts/fuzz.sh.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/portable/json.h"
#include "bridge/portable/bridge.h"
#include "bridge/portable/page_handlers.h"
#include "bridge/portable/page_scripts.h"
#include "support/recording_bridge_host.h"

namespace {

using namespace player;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

class RecordingHost final : public testing::RecordingBridgeHost, public PageActions {
 public:
  std::vector<std::string> captions, updates;
  int restarts = 0;

  void setCaption(const std::string& caption) override { captions.push_back(caption); }
  MaybeError restart() override {
    ++restarts;
    return Error{"x"};
  }
  void update(std::string_view address, UpdateAnswer answer) override {
    updates.emplace_back(address);
    answer(address.size() % 2 ? "endereço inválido" : "");
  }
  bool updateRunning() const override { return false; }
};

bool isSafeInScript(const std::string& text) {
  // The reply is one line of script: no raw line breaks of any kind and no
  // markup characters.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '<' || c == '>') return false;
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) return false;
  }
  return true;
}

void checkJsonRoundTrip(std::string_view input) {
  const Result<JsonValue> value = readJson(input);
  if (!value) return;
  const std::string written = writeJson(value.value());
  const Result<JsonValue> again = readJson(written);
  check(again.ok(), "written JSON reads back");
  check(writeJson(again.value()) == written, "writing is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkJsonRoundTrip(input);

  RecordingHost host;
  host.bindPageHandlers(
      "R\xC3\xA1"
      "dio",
      host);

  const std::optional<BridgeRequest> request = decodeBridgeRequest(input);
  handleBridgeMessage(input, "https://radio.example", host);
  if (!request) {
    check(host.idle(), "a dropped message queues nothing");
    check(host.updates.empty(), "a dropped message calls no handler");
    return 0;
  }
  host.runAllTasks();
  check(host.thrownTasks == 0, "no queued task throws");
  // A title also goes to the page's media session, in a script of its own
  // ahead of the reply; the title inside it is quoted as the reply's text is.
  const bool setsTitle = !host.captions.empty();
  check(host.scripts.size() == (setsTitle ? 2u : 1u), "exactly one reply per request");
  check(host.captions.size() + host.restarts <= 1, "at most one queued effect");
  if (setsTitle) {
    // Inside the check of the document that asked, as its reply.
    const std::string bareCheck = onlyInDocument("https://radio.example", request->document, "");
    const std::string opening = bareCheck.substr(0, bareCheck.size() - 2);
    const std::string& guardedSession = host.scripts.front();
    check(guardedSession.rfind(opening, 0) == 0 && guardedSession.size() >= opening.size() + 2 &&
              guardedSession.compare(guardedSession.size() - 2, 2, " }") == 0,
          "the media session script runs only in the document that asked");
    const std::string session =
        guardedSession.substr(opening.size(), guardedSession.size() - opening.size() - 2);
    const std::string empty = mediaSessionScript("", "");
    const std::string fixedPart = empty.substr(0, empty.rfind('(') + 1);
    check(session.rfind(fixedPart, 0) == 0, "the media session script is the program's own");
    // Run as a script, not placed in markup: "<" may stay, line breaks may not.
    const std::string arguments = session.substr(fixedPart.size());
    check(arguments.find_first_of("\n\r") == std::string::npos &&
              arguments.find("\xE2\x80\xA8") == std::string::npos &&
              arguments.find("\xE2\x80\xA9") == std::string::npos,
          "the title is quoted into one line");
    check(arguments.size() >= 2 && arguments.compare(arguments.size() - 2, 2, ");") == 0,
          "the title cannot end the script's call");
  }
  const std::string& guarded = host.scripts.back();
  const std::string slot = "window._rpc[" + std::to_string(request->id) + "]";
  // The reply sits inside the check of where it may run, which quotes the
  // request's own token: nothing in it may close the check early.
  const std::string check0 = "if (window === window.top && location.origin === \"https://radio.example\" && ";
  const std::size_t body = guarded.find(" && " + slot + ") { ");
  check(guarded.rfind(check0, 0) == 0 && body != std::string::npos &&
            guarded.compare(guarded.size() - 2, 2, " }") == 0,
        "the reply runs only where it was asked for");
  check(isSafeInScript(guarded), "the guarded reply is one line without markup");
  const std::string reply = guarded.substr(body + slot.size() + 8, guarded.size() - body - slot.size() - 10);
  check(reply.rfind(slot + ".resolve(", 0) == 0 || reply.rfind(slot + ".reject(", 0) == 0,
        "the reply settles the request's own number");
  check(isSafeInScript(reply), "the reply is one line without markup");
  const std::size_t open = reply.find('(');
  const std::size_t close = reply.rfind("); " + slot + " = undefined");
  check(open != std::string::npos && close != std::string::npos && close > open, "reply shape");
  check(readJson(std::string_view(reply).substr(open + 1, close - open - 1)).ok(),
        "the reply's argument is JSON");
  return 0;
}
