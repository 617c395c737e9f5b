#include "bridge/portable/page_handlers.h"

#include "base/portable/paths.h"
#include "bridge/portable/page_scripts.h"

namespace player {

std::vector<NamedHostFunction> pageHostFunctions(std::string displayName, BridgeHost& host,
                                                 PageActions& actions) {
  std::vector<NamedHostFunction> functions;
  functions.push_back({"kbTitle", makeHostFunction([&host, &actions, displayName](std::string title) {
                         host.queueTask([&host, &actions, caption = nowPlayingCaption(displayName, title),
                                         session = mediaSessionScript(title, displayName)] {
                           actions.setCaption(caption);
                           host.runScript(session);
                         });
                       })});
  functions.push_back({"kbRestart", makeHostFunction([&actions]() -> MaybeError {
                         if (actions.updateRunning()) return Error{std::string(kUpdateRunningText)};
                         // A restart that fails or is refused leaves the program running
                         // as before, and the page's promise rejects with the reason.
                         return actions.restart();
                       })});
  functions.push_back({"kbUpdate", makeHostFunction([&actions](std::string address, LaterReply reply) {
                         auto answer = [reply](const std::string& reason) {
                           reply(Outcome{true, writeJson(JsonValue(reason))});
                         };
                         if (actions.updateRunning()) return answer(std::string(kUpdateRunningText));
                         actions.update(address, answer);
                       })});
  return functions;
}

std::string composeStartupScript(const DeviceRecord& record, std::int64_t upMinutes,
                                 std::string_view appVersion) {
  return startupScript(serialiseDeviceRecord(record), upMinutes, appVersion);
}

}  // namespace player
