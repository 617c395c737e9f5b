#include "app/page_bridge.h"

#include <algorithm>
#include <memory>

#include "app/lifecycle.h"
#include "base/build_settings.h"
#include "base/system_procedures.h"
#include "bridge/device_info.h"
#include "bridge/portable/bridge.h"
#include "bridge/portable/origin.h"
#include "bridge/portable/page_handlers.h"
#include "bridge/portable/page_scripts.h"
#include "update/portable/self_update_rules.h"
#include "update/self_update.h"
#include "window/recovery_budget.h"

namespace player {
namespace {

// The window as the bridge and the three handlers see it.
class WindowBridge final : public BridgeHost, public PageActions {
 public:
  WindowBridge(PlayerWindow& window, RecoveryBudget& recoveries, UpdateWorker& updates)
      : window_(window), recoveries_(recoveries), updates_(updates) {}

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
    return restartProgram(recoveries_);
  }
  void update(std::string_view address, UpdateAnswer answer) override {
    auto url = parseUpdateAddress(address);
    if (!url) return answer(url.error().text);
    // Refused before anything is downloaded; once the new build is in
    // place, its restart always happens.
    if (!recoveries_.hasRoom(recoveryClock())) return answer(std::string(kTooManyRestartsText));
    UpdateContext context = programUpdateContext({});
    // Each step worth showing goes to the window thread, in order.
    context.progress = [this](const DownloadProgress& progress) {
      window_.tasks().queue(
          [this, progress] { window_.taskbar().showProgress(taskbarProgressOf(progress)); });
    };
    if (MaybeError failed = updates_.start(std::move(url.value()), std::move(context),
                                           [this] { window_.tasks().queue([this] { finishUpdate(); }); })) {
      return answer(failed->text);
    }
    answer_ = std::move(answer);
    window_.taskbar().showProgress({TaskbarProgress::State::indeterminate});
  }
  bool updateRunning() const override { return updates_.running(); }

 private:
  static TaskbarProgress taskbarProgressOf(const DownloadProgress& progress) {
    if (!progress.length || *progress.length == 0) return {TaskbarProgress::State::indeterminate};
    return {TaskbarProgress::State::value, std::min(progress.received, *progress.length), *progress.length};
  }

  // Back on the window thread once the download and its checks have ended:
  // the exchange and the restart, or the page told why not.
  void finishUpdate() {
    if (!updates_.running()) return;  // stopped meanwhile (the browser went): nothing to finish
    Result<ProvedBuild> proved = updates_.takeOutcome();
    window_.taskbar().showProgress({});
    UpdateAnswer answer = std::move(answer_);
    if (!proved) return answer(proved.error().text);
    MaybeError failed = proved.value().install(programUpdateContext([this] {
      recoveries_.takeRestartAfterUpdate(recoveryClock());
      return restartProgram(recoveries_);
    }));
    answer(failed ? failed->text : std::string());
  }

  PlayerWindow& window_;
  RecoveryBudget& recoveries_;
  UpdateWorker& updates_;
  UpdateAnswer answer_;  // the running update's
};

}  // namespace

void setupPageBridge(PlayerWindow& window, RecoveryBudget& recoveries, UpdateWorker& updates) {
  const DeviceRecord record = deviceInfo();

  // Shared by the handler and the bound functions, which the window keeps.
  // Not make_shared: built without RTTI, it brings the runtime's shared_ptr
  // support (some 2 KB) into the program.
  std::shared_ptr<WindowBridge> bridge(new WindowBridge(window, recoveries, updates));
  // All for the player page's top-level document alone (page keeping gates
  // them): frames and other sites get neither the functions nor the record.
  std::vector<std::string> names;
  for (NamedHostFunction& named : pageHostFunctions(std::string(settings::displayName()), *bridge, *bridge)) {
    HostFunction function = std::move(named.function);
    function.call = [bridge, call = std::move(function.call)](
                        const JsonArray& params, const LaterReply& later, const AskingDocument& asking) {
      return call(params, later, asking);
    };
    window.hostFunctions().put(named.name, std::move(function));
    names.push_back(std::move(named.name));
  }
  const std::int64_t upMinutes = uptimeMinutes(system::tickCount64());
  window.page().setPlayerPageScript(
      pageInterfaceScript(names, composeStartupScript(record, upMinutes, settings::appVersion())));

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
