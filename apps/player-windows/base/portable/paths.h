#pragma once
// Edition and path rules. Pure text functions: the Win32 side feeds them the
// settings and the environment at the moment of use.
#include <string>
#include <string_view>

namespace player {

inline constexpr std::string_view kProductionEdition = "RadioKAMBRUL";
inline constexpr std::string_view kDevelopmentEdition = "RadioKAMBRUL-teste";

// "RadioKAMBRUL-teste" when the address holds "://dev." anywhere (a plain,
// case-sensitive substring test, not a parse of the host).
std::string editionName(std::string_view playerURL);

// The application id under which Windows' shell groups the edition's windows
// and names it in its media controls: one per edition, no spaces.
std::string_view appUserModelId(std::string_view edition);

// "\\" or "/": Windows takes both as path separators.
constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// A drive path with its root ("C:\\...") or a UNC path ("\\\\server\\share"):
// the only forms that never depend on the current folder or drive.
bool isFullPath(std::string_view path);

// A path that names a volume or starts at a root ("C:x", "\\x", "C:\\x"):
// joining it to a folder would be wrong, even though it is not a full path.
bool hasVolumeOrRoot(std::string_view path);

// Lexical Windows path cleaning: slashes become backslashes, runs of
// separators become one, "." elements go, ".." removes the element before it,
// a trailing separator goes. The volume ("C:" or "\\server\share") stays and
// nothing is looked up on disk. An empty path stays empty.
std::string cleanPath(std::string_view path);

// The folder that holds `path`, cleaned; empty when there is no folder above
// it to make: `path` is one relative element, a volume ("C:", "\\server\share"),
// or lies right under a root ("C:\x", "\x", "\\server\share\x").
std::string parentFolder(std::string_view path);

// Windows join: an empty first part gives the second alone; otherwise a
// backslash goes between the parts unless the first ends in a separator or a
// colon. The result is cleaned.
std::string joinPath(std::string_view first, std::string_view second);

// installDir() and installedExe() given LOCALAPPDATA's value (empty when unset).
std::string installDirFor(std::string_view localAppData, std::string_view edition);
std::string installedExeFor(std::string_view localAppData, std::string_view edition);

// Names formed from the edition, the settings and the running executable.
std::string guardName(std::string_view edition);             // Local\<edition>
std::string userDataDirFor(std::string_view installDir);     // <installDir>\dados
std::string copyTemporaryFor(std::string_view target);       // <target>.tmp
std::string newBuildFileFor(std::string_view exePath);       // <exe>.novo
std::string oldBuildFileFor(std::string_view exePath);       // <exe>.velho
std::string shortcutFileName(std::string_view displayName);  // <displayName>.lnk

// The window title with a now-playing title: displayName + " · " + title.
std::string nowPlayingCaption(std::string_view displayName, std::string_view title);

// " · ": space, U+00B7 MIDDLE DOT, space.
inline constexpr std::string_view kMiddleDotSeparator = " \xC2\xB7 ";

}  // namespace player
