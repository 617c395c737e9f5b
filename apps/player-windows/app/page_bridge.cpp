#include "app/page_bridge.h"

#include <memory>

#include "app/lifecycle.h"
#include "base/build_settings.h"
#include "base/system_procedures.h"
#include "bridge/device_info.h"
#include "bridge/portable/bridge.h"
#include "bridge/portable/origin.h"
#include "bridge/portable/page_handlers.h"
#include "bridge/portable/page_scripts.h"
#include "update/self_update.h"
#include "window/recovery_budget.h"

namespace player {
namespace {

// The window as the bridge and the three handlers see it.
class WindowBridge final : public BridgeHost, public PageActions {
 public:
  WindowBridge(PlayerWindow& window, RecoveryBudget& recoveries) : window_(window), recoveries_(recoveries) {}

  std::optional<HostFunction> hostFunction(std::string_view name) override {
    return window_.hostFunctions().find(name);
  }
  void queueTask(std::function<void()> task) override { window_.tasks().queue(std::move(task)); }
  void runScript(const std::string& script) override { window_.page().runScript(script); }

  void setCaption(const std::string& caption) override { window_.setCaption(caption); }
  // Restarts, the page's and the one into an update, share the recovery
  // budget: a page that restarts as it loads must not loop.
  MaybeError restart() override {
    if (!recoveries_.takeRestart(recoveryClock())) return Error{std::string(kTooManyRestartsText)};
    // The answers to the page's earlier calls go first, as they would from
    // the queue: the restart ends the process.
    window_.tasks().runQueued();
    return restartProgram(recoveries_);
  }
  MaybeError update(std::string_view address) override {
    // Refused before anything is downloaded; once the new build is in
    // place, its restart always happens.
    if (!recoveries_.hasRoom(recoveryClock())) return Error{std::string(kTooManyRestartsText)};
    return player::update(address, [this] {
      recoveries_.takeRestartAfterUpdate(recoveryClock());
      return restartProgram(recoveries_);
    });
  }

 private:
  PlayerWindow& window_;
  RecoveryBudget& recoveries_;
};

}  // namespace

void setupPageBridge(PlayerWindow& window, RecoveryBudget& recoveries) {
  const DeviceRecord record = deviceInfo();

  // Shared by the handler and the bound functions, which the window keeps.
  // Not make_shared: built without RTTI, it brings the runtime's shared_ptr
  // support (some 2 KB) into the program.
  std::shared_ptr<WindowBridge> bridge(new WindowBridge(window, recoveries));
  // Every script the page gets, in order: window.external first (the
  // bindings post through it), the bindings, then window.KAMBRULApp. All
  // are for the player page's top-level document alone (page keeping gates
  // them): frames and other sites get neither the functions nor the record.
  std::string scripts(kExternalInvokeScript);
  scripts += ";\n";
  for (NamedHostFunction& named : pageHostFunctions(std::string(settings::displayName()), *bridge, *bridge)) {
    HostFunction function = std::move(named.function);
    function.call = [bridge, call = std::move(function.call)](const JsonArray& params) {
      return call(params);
    };
    window.hostFunctions().put(named.name, std::move(function));
    scripts += bindingScript(named.name);
    scripts += "\n";
  }
  const std::int64_t upMinutes = uptimeMinutes(system::tickCount64());
  scripts += composeStartupScript(record, upMinutes, settings::appVersion());
  window.page().setPlayerPageScript(std::move(scripts));

  // Only the player page may call the program: any page the window reaches
  // (a link, the page's own navigation) could otherwise have it download and
  // run a program.
  window.browser().setMessageHandler(
      [bridge, &window](const std::string& message, const std::string& sourceUrl) {
        if (!window.page().isPlayerPage(sourceUrl)) return false;
        const std::optional<Origin> origin = parseOrigin(sourceUrl);
        return origin && handleBridgeMessage(message, originText(*origin), *bridge);
      });
}

}  // namespace player
