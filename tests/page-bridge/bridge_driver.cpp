// Runs the program's own message handler and page scripts outside Windows,
// for the page tests in a real script engine.
//
//   bridge_driver [--uptime-ms N] [--version V] [--display-name D] [--player-origin O]...
//
// With --player-origin the page interface (window.external, the bindings and
// the start-up script) is registered as the window does: only for top-level
// documents of those origins.
//
// First prints one line: a JSON array of the document-start scripts, in the
// order the window registers them. Then reads web messages, one per line,
// each written as a JSON array [message, the sending document's origin], and
// answers each with event lines (JSON arrays) ending in ["idle"]:
//   ["echo", text]      the request posted back to the page's listeners (a
//                       request only: a dropped message gets no echo)
//   ["caption", text]   the window title set by a queued task
//   ["restart"]         a restart made (the program would end here; the driver goes on)
//   ["update", address] an update asked for
//   ["script", text]    a reply script run in the document
// The handler runs first; the queued tasks then run in order, as the window's
// message loop would run them.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/portable/json.h"
#include "bridge/portable/bridge.h"
#include "bridge/portable/device_record.h"
#include "bridge/portable/page_handlers.h"
#include "bridge/portable/page_scripts.h"
#include "support/recording_bridge_host.h"
#include "update/portable/self_update_rules.h"

namespace {

using namespace player;

void emit(JsonArray event) { std::cout << writeJson(JsonValue(std::move(event))) << '\n'; }

class DriverHost final : public testing::RecordingBridgeHost, public PageActions {
 public:
  DriverHost() {
    onScript = [](const std::string& script) { emit({"script", script}); };
  }

  void setCaption(const std::string& caption) override { emit({"caption", caption}); }
  MaybeError restart() override {
    emit({"restart"});
    return std::nullopt;
  }
  void update(std::string_view address, UpdateAnswer answer) override {
    emit({"update", std::string(address)});
    if (auto url = parseUpdateAddress(address); !url) return answer(url.error().text);
    answer("download 404");  // no download here
  }
  bool updateRunning() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t uptimeMs = 75 * 60000 + 1234;
  std::string version = "1.0.2";
  std::string displayName =
      "R\xC3\xA1"
      "dio KAMBRUL";
  std::vector<std::string> playerOrigins;  // when given, the start-up script is gated to them
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--uptime-ms")
      uptimeMs = std::stoull(argv[i + 1]);
    else if (flag == "--version")
      version = argv[i + 1];
    else if (flag == "--display-name")
      displayName = argv[i + 1];
    else if (flag == "--player-origin")
      playerOrigins.push_back(argv[i + 1]);
  }

  DeviceFacts facts;
  facts.appVersion = version;
  facts.hostName = "ESTUDIO";
  facts.majorVersion = 10, facts.buildNumber = 22631;
  facts.tickCountMs = uptimeMs;
  facts.disk = DiskSpace{5ull << 30, 100ull << 30};
  const DeviceRecord record = deviceRecordFrom(facts);

  DriverHost host;
  // One script, as the window registers it: the page interface whole.
  const std::string interface =
      pageInterfaceScript(host.bindPageHandlers(displayName, host),
                          composeStartupScript(record, uptimeMinutes(uptimeMs), version));
  JsonArray scripts{playerOrigins.empty() ? interface : playerPageOnlyScript(interface, playerOrigins)};
  emit(std::move(scripts));
  std::cout.flush();

  std::string line;
  while (std::getline(std::cin, line)) {
    // A message and the origin of the document that sent it.
    Result<JsonValue> message = readJson(line);
    const JsonArray* pair = message ? message.value().get<JsonArray>() : nullptr;
    const std::string* text = pair && pair->size() == 2 ? (*pair)[0].get<std::string>() : nullptr;
    const std::string* origin = pair && pair->size() == 2 ? (*pair)[1].get<std::string>() : nullptr;
    if (!text || !origin) {
      std::cerr << "bridge_driver: each line must be a JSON [message, origin]\n";
      return 2;
    }
    if (handleBridgeMessage(*text, *origin, host)) emit({"echo", *text});
    host.runQueuedTasks();
    emit({"idle"});
    std::cout.flush();
  }
  return 0;
}
