#pragma once
// What a process of the WebView2 Runtime is, told from its command line:
// all of them run one executable, and the "--type=" switch tells them apart
// (none for the browser process itself, "renderer" for a page's).
#include <string>

namespace smoke {

enum class BrowserProcessKind { browser, renderer, other };

BrowserProcessKind browserProcessKind(const std::string& commandLine);

}  // namespace smoke
