/*
 * Sorts a process by the first " --type=" in its command line; without one it counts as the
 * browser itself.
 */
#include "smoke/portable/browser_process_kind.h"

namespace smoke {

BrowserProcessKind browserProcessKind(const std::string& commandLine) {
  const std::size_t type = commandLine.find(" --type=");
  if (type == std::string::npos) return BrowserProcessKind::browser;
  // 8 is the length of " --type=" and 9 that of "renderer " with its blank, which keeps longer
  // values that merely begin with "renderer" out.
  return commandLine.compare(type + 8, 9, "renderer ") == 0 || commandLine.ends_with(" --type=renderer")
             ? BrowserProcessKind::renderer
             : BrowserProcessKind::other;
}

}  // namespace smoke
