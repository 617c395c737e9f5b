#pragma once
// The three host functions the page may call, over the window actions they
// need, so that the program and its tests bind exactly the same handlers.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/portable/error.h"
#include "bridge/portable/bridge.h"
#include "bridge/portable/device_record.h"

namespace player {

// Why a restart, or an update (which ends in one), is refused: the recovery
// budget is spent.
inline constexpr std::string_view kTooManyRestartsText = "reinícios demais em pouco tempo; tente mais tarde";

// Why an update, or a restart, is refused while an update runs: one
// download at a time, and a restart would throw the download away.
inline constexpr std::string_view kUpdateRunningText = "uma atualização já está em andamento";

// Why an update did not happen; given once, on the window thread, when the
// update has ended. A success gives nothing: the program restarts.
using UpdateAnswer = std::function<void(const std::string& reason)>;

// What the handlers do to the program. Called on the window thread.
class PageActions {
 public:
  virtual void setCaption(const std::string& caption) = 0;
  // Ends the process when it succeeds.
  virtual MaybeError restart() = 0;
  // Starts an update of `address`, which ends in a restart when it succeeds;
  // a refusal may be answered before it returns.
  virtual void update(std::string_view address, UpdateAnswer answer) = 0;
  // From `update` until it has answered (or restarted).
  virtual bool updateRunning() const = 0;

 protected:
  ~PageActions() = default;
};

struct NamedHostFunction {
  std::string name;
  HostFunction function;
};

// "kbTitle", "kbRestart" and "kbUpdate", in the order they are bound.
// "kbTitle" sets the caption and puts the title into the page's media
// session (mediaSessionScript).
// "kbTitle" queues its work through `host`, ahead of the reply; "kbRestart"
// queues the restart and rejects with the reason it could not; "kbUpdate"
// answers when the update ends, with the error's text or "". While an update
// runs, a second "kbUpdate" and "kbRestart" are refused at once with
// kUpdateRunningText.
// `host` and `actions` must outlive the functions.
std::vector<NamedHostFunction> pageHostFunctions(std::string displayName, BridgeHost& host,
                                                 PageActions& actions);

// The start-up script for a record: its serialised JSON, the uptime in
// minutes when composing, and the version as a script literal.
std::string composeStartupScript(const DeviceRecord& record, std::int64_t upMinutes,
                                 std::string_view appVersion);

}  // namespace player
