#pragma once
// Page keeping's browser (portable/page_keeping.h) carried out on the
// browser control and a timer of the player window. Window thread only.
#include <windows.h>

#include <chrono>
#include <string>
#include <utility>

#include "base/handles.h"
#include "window/browser_control.h"
#include "window/portable/page_keeping.h"

namespace player {

class PageKeepingBrowser final : public PageBrowser {
 public:
  // The window's timer of this id is page keeping's; its WM_TIMER goes to
  // PageKeeping::retryTimerElapsed.
  static constexpr UINT_PTR kRetryTimer = 1;

  // Both outlive this object; `window` is made before the first call.
  PageKeepingBrowser(const UniqueWindow& window, BrowserControl& control)
      : window_(window), control_(control) {}

  bool navigate(const std::string& address) override { return control_.navigate(address); }
  void addStartupScript(const std::string& script, ScriptAdded added) override {
    control_.addStartupScript(script, std::move(added));
  }
  bool removeStartupScript(const std::string& id) override { return control_.removeStartupScript(id); }
  std::string documentAddress() const override { return control_.documentAddress(); }
  void runScript(const std::string& script) override { control_.executeScript(script); }
  void startTimer(std::chrono::milliseconds delay) override;
  void stopTimer() override;
  Clock now() const override;
  void report(const std::string& what) override;

 private:
  const UniqueWindow& window_;
  BrowserControl& control_;
};

}  // namespace player
