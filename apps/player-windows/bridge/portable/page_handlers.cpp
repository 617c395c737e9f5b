#include "bridge/portable/page_handlers.h"

#include "base/portable/paths.h"
#include "bridge/portable/page_scripts.h"

namespace player {

std::vector<NamedHostFunction> pageHostFunctions(std::string displayName, BridgeHost& host,
                                                 PageActions& actions) {
  std::vector<NamedHostFunction> functions;
  functions.push_back(
      {"kbTitle", makeHostFunction([&host, &actions, displayName](std::string title, AskingDocument asking) {
         // Into the document that named the title alone, as its reply: never
         // into a later document of the player page.
         host.queueTask(
             [&host, &actions, caption = nowPlayingCaption(displayName, title),
              session = onlyInDocument(asking.origin, asking.token, mediaSessionScript(title, displayName))] {
               actions.setCaption(caption);
               host.runScript(session);
             });
       })});
  functions.push_back({"kbRestart", makeHostFunction([&host, &actions](LaterReply reply) {
                         // From the queue, never inside the browser's message event: the
                         // page's message is posted back first, and earlier answers run.
                         host.queueTask([&actions, reply] {
                           // A restart that fails or is refused leaves the program running
                           // as before, and the page's promise rejects with the reason.
                           MaybeError refused = actions.updateRunning()
                                                    ? MaybeError(Error{std::string(kUpdateRunningText)})
                                                    : actions.restart();
                           if (refused) reply(Outcome{false, refused->text});
                         });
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
