#pragma once
// The three host functions the page may call, over the window actions they
// need, so that the program and its tests bind exactly the same handlers.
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

// What the handlers do to the program. Called on the window thread.
class PageActions {
 public:
  virtual void setCaption(const std::string& caption) = 0;
  // Ends the process when it succeeds.
  virtual MaybeError restart() = 0;
  // Ends the process when it succeeds.
  virtual MaybeError update(std::string_view address) = 0;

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
// runs at once and rejects with the reason it could not restart; "kbUpdate"
// runs at once and answers with the error's text or "".
// `host` and `actions` must outlive the functions.
std::vector<NamedHostFunction> pageHostFunctions(std::string displayName, BridgeHost& host,
                                                 PageActions& actions);

// The start-up script for a record: its serialised JSON, the uptime in
// minutes when composing, and the version as a script literal.
std::string composeStartupScript(const DeviceRecord& record, std::int64_t upMinutes,
                                 std::string_view appVersion);

}  // namespace player
