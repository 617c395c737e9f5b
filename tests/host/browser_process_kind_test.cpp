#include "smoke/portable/browser_process_kind.h"

#include <gtest/gtest.h>

namespace smoke {
namespace {

// Command lines as the runtime starts its processes: the smoke run ends the
// renderers and the browser process by what this tells, so a utility or GPU
// process taken for either would be ended in their place.
TEST(BrowserProcessKind, Table) {
  struct Case {
    const char* commandLine;
    BrowserProcessKind kind;
  };
  const std::string exe =
      R"("C:\Program Files (x86)\Microsoft\EdgeWebView\Application\1.0\msedgewebview2.exe")";
  const Case cases[] = {
      {R"( --embedded-browser-webview=1 --webview-exe-name=RadioKAMBRUL.exe --user-data-dir="C:\u\EBWebView")",
       BrowserProcessKind::browser},
      {"", BrowserProcessKind::browser},
      {" --type=renderer --noerrdialogs --user-data-dir=x --lang=pt-BR", BrowserProcessKind::renderer},
      {" --user-data-dir=x --type=renderer", BrowserProcessKind::renderer},  // the switch last
      {" --type=gpu-process --gpu-preferences=AAAA", BrowserProcessKind::other},
      {" --type=utility --utility-sub-type=network.mojom.NetworkService", BrowserProcessKind::other},
      {" --type=crashpad-handler --monitor-self", BrowserProcessKind::other},
      {" --type=renderer-like --x", BrowserProcessKind::other},  // a longer name that starts alike
      {" --type=rendererx", BrowserProcessKind::other},
      {" --utility-sub-type=renderer", BrowserProcessKind::browser},  // another switch ending in "type="
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browserProcessKind(exe + c.commandLine), c.kind) << c.commandLine;
  }
}

}  // namespace
}  // namespace smoke
