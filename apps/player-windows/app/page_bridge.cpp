#include "app/page_bridge.h"

#include <memory>

#include "base/build_settings.h"
#include "base/system_procedures.h"
#include "bridge/device_info.h"
#include "bridge/portable/bridge.h"
#include "bridge/portable/page_handlers.h"
#include "install/restart.h"
#include "update/self_update.h"

namespace player {
namespace {

constexpr std::string_view kTooManyRestarts = "reinícios demais em pouco tempo; tente mais tarde";

// The window as the bridge and the three handlers see it.
class WindowBridge final : public BridgeHost, public PageActions {
 public:
  explicit WindowBridge(PlayerWindow& window) : window_(window) {}

  std::optional<HostFunction> hostFunction(std::string_view name) override {
    return window_.hostFunction(name);
  }
  void queueTask(std::function<void()> task) override { window_.queueTask(std::move(task)); }
  void runScript(const std::string& script) override { window_.runScript(script); }

  void setCaption(const std::string& caption) override { window_.setCaption(caption); }
  // Restarts, the page's and the one into an update, share the window's
  // recovery budget: a page that restarts as it loads must not loop.
  MaybeError restart() override {
    if (!window_.takeRestart()) return Error{std::string(kTooManyRestarts)};
    return player::restart();
  }
  MaybeError update(std::string_view address) override {
    // Refused before anything is downloaded; once the new build is in
    // place, its restart always happens.
    if (!window_.updateMayRestart()) return Error{std::string(kTooManyRestarts)};
    return player::update(address, [this] { window_.takeRestartAfterUpdate(); });
  }

 private:
  PlayerWindow& window_;
};

}  // namespace

void setupPageBridge(PlayerWindow& window) {
  const DeviceRecord record = deviceInfo();

  // Shared by the handler and the bound functions, which the window keeps.
  // Not make_shared: built without RTTI, it brings the runtime's shared_ptr
  // support (some 2 KB) into the program.
  std::shared_ptr<WindowBridge> bridge(new WindowBridge(window));
  for (NamedHostFunction& named : pageHostFunctions(std::string(settings::displayName()), *bridge, *bridge)) {
    HostFunction function = std::move(named.function);
    function.call = [bridge, call = std::move(function.call)](const JsonArray& params) {
      return call(params);
    };
    std::ignore =
        window.bindHostFunction(named.name, std::move(function));  // errs only for an empty function
  }

  const std::int64_t upMinutes = uptimeMinutes(system::tickCount64());
  // The device record is for the player page alone, not for frames or
  // other sites the window may show.
  window.addPlayerPageScript(composeStartupScript(record, upMinutes, settings::appVersion()));

  // Only the player page may call the program: any page the window reaches
  // (a link, the page's own navigation) could otherwise have it download and
  // run a program.
  window.setMessageHandler([bridge, &window](const std::string& message, const std::string& sourceUrl) {
    if (!window.isPlayerPage(sourceUrl)) return;
    handleBridgeMessage(message, *bridge);
  });
}

}  // namespace player
