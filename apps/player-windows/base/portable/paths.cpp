/*
 * Works on Windows path text alone and builds the edition's names and file locations from it.
 * cleanPath is the centre: it sets the volume aside with volumeLength, reduces the rest element by
 * element and puts both together again with backslashes. joinPath glues two texts and hands them
 * to cleanPath, the install and data folders go through joinPath, and parentFolder cuts a cleaned
 * path at its last separator.
 */
#include "base/portable/paths.h"

#include <vector>

#include "base/portable/ascii.h"

namespace player {
namespace {

bool isDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]);
}

// Length of the volume part: "C:" or "\\server\share" (UNC keeps its two
// leading separators, which are part of the name, not a doubled separator).
size_t volumeLength(std::string_view path) {
  if (isDriveLetter(path)) return 2;
  // A third separator rules UNC out: "\\\a" has no volume, counts as rooted and cleans to "\a".
  if (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1]) &&
      (path.size() == 2 || !isPathSeparator(path[2]))) {
    size_t pos = 2;
    while (pos < path.size() && !isPathSeparator(path[pos])) ++pos;  // server
    if (pos < path.size()) ++pos;
    while (pos < path.size() && !isPathSeparator(path[pos])) ++pos;  // share
    return pos;
  }
  return 0;
}

std::string normalizeSeparators(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace

bool isFullPath(std::string_view path) {
  return (isDriveLetter(path) && path.size() >= 3 && isPathSeparator(path[2])) ||
         (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1]));
}

bool hasVolumeOrRoot(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') || (!path.empty() && isPathSeparator(path[0]));
}

std::string editionName(std::string_view playerURL) {
  return std::string(playerURL.find("://dev.") != std::string_view::npos ? kDevelopmentEdition
                                                                         : kProductionEdition);
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return {};
  const size_t volLen = volumeLength(path);
  std::string volume = normalizeSeparators(path.substr(0, volLen));
  std::string_view rest = path.substr(volLen);
  const bool rooted = !rest.empty() && isPathSeparator(rest[0]);

  std::vector<std::string_view> elements;
  size_t start = 0;
  // With <=, a trailing separator or an empty rest yields one empty element, which is dropped;
  // start then passes the size and ends the loop.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !isPathSeparator(rest[end])) ++end;
    std::string_view element = rest.substr(start, end - start);
    if (element.empty() || element == ".") {
      // dropped
    } else if (element == "..") {
      // In "a\..\..\b" the first ".." removes "a" and the second is kept, giving "..\b". Under a
      // root it is dropped instead, so "C:\..\b" becomes "C:\b".
      if (!elements.empty() && elements.back() != "..")
        elements.pop_back();
      else if (!rooted)
        elements.push_back(element);  // a relative path may climb above its start
    } else {
      elements.push_back(element);
    }
    start = end + 1;
  }

  std::string out = volume;
  if (rooted) out += '\\';
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\\';
    out += elements[i];
  }
  // Relative elements that cancel out, as in "a\..", leave the current folder, written "."; a
  // volume keeps out non-empty, so "C:." becomes "C:".
  if (out.empty()) out = ".";
  return out;
}

std::string parentFolder(std::string_view path) {
  const std::string cleaned = cleanPath(path);
  const size_t slash = cleaned.rfind('\\');
  // The separator of the root is no folder boundary: in "C:\x" it sits at 2, not above the volume
  // length 2, so the result is empty. In "C:\a\b" the last one is at 4, which gives "C:\a".
  if (slash == std::string::npos || slash <= volumeLength(cleaned)) return {};
  return cleaned.substr(0, slash);
}

std::string joinPath(std::string_view first, std::string_view second) {
  if (first.empty()) return cleanPath(second);
  std::string joined(first);
  const char last = first.back();
  // Adding a separator after a colon would change the meaning: "C:" with "x" must give the
  // drive-relative "C:x", not "C:\x".
  if (!isPathSeparator(last) && last != ':') joined += '\\';
  joined += second;
  return cleanPath(joined);
}

std::string_view appUserModelId(std::string_view edition) {
  return edition == kDevelopmentEdition ? "RadioKAMBRUL.Player.Teste" : "RadioKAMBRUL.Player";
}

std::string installDirFor(std::string_view localAppData, std::string_view edition) {
  // An empty localAppData makes this the edition alone, a relative path.
  return joinPath(localAppData, edition);
}

std::string installedExeFor(std::string_view localAppData, std::string_view edition) {
  return joinPath(installDirFor(localAppData, edition), std::string(edition) + ".exe");
}

std::string guardName(std::string_view edition) { return "Local\\" + std::string(edition); }
std::string userDataDirFor(std::string_view installDir) { return joinPath(installDir, "dados"); }
std::string copyTemporaryFor(std::string_view target) { return std::string(target) + ".tmp"; }
std::string newBuildFileFor(std::string_view exePath) { return std::string(exePath) + ".novo"; }
std::string oldBuildFileFor(std::string_view exePath) { return std::string(exePath) + ".velho"; }
std::string shortcutFileName(std::string_view displayName) { return std::string(displayName) + ".lnk"; }

std::string nowPlayingCaption(std::string_view displayName, std::string_view title) {
  std::string caption(displayName);
  caption += kMiddleDotSeparator;
  caption += title;
  return caption;
}

}  // namespace player
