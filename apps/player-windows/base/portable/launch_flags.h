#pragma once
// The launch flags. A flag is present when an argument after the
// program's own name equals it exactly (case-sensitive, any position).
#include <string>
#include <vector>

namespace player {

inline constexpr const char* kFlagInstalled = "--instalou";
inline constexpr const char* kFlagRestart = "--reiniciar";
inline constexpr const char* kFlagAuto = "--auto";
inline constexpr const char* kFlagMinimised = "--minimizada";
inline constexpr const char* kFlagUninstall = "--desinstalar";
inline constexpr const char* kFlagQuiet = "--silencioso";

struct LaunchFlags {
  bool installed = false;  // started by the installing run
  bool restart = false;    // started by a restart or an update
  bool autoStart = false;  // started at log-on
  bool minimised = false;  // restarted from a minimised window: stays so
  bool uninstall = false;  // remove the installed copy instead of playing
  bool quiet = false;      // with uninstall: no message box at all

  // A hand-over from an earlier process waits at the single-copy guard.
  bool waitsForGuard() const { return installed || restart; }
  bool skipsSelfInstall() const { return installed || restart; }
};

// `argv` is the whole split command line; its first element is never tested.
LaunchFlags parseLaunchFlags(const std::vector<std::string>& argv);

}  // namespace player
