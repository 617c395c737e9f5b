/*
 * Turns a program name into a path by trying the PATH folders in order, each with the PATHEXT
 * endings, through the caller's FileProbe. The current folder is looked up first, yet that match
 * is never returned: it only decides whether a PATH match may stand. The first PATH match settles
 * the outcome, success or error.
 */
#include "install/portable/program_search.h"

#include <optional>
#include <vector>

#include "base/portable/ascii.h"
#include "base/portable/paths.h"

namespace player {
namespace {

std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> items;
  size_t start = 0;
  // The <= gives a last item after a closing ';': "a;" yields "a" and "", and both callers skip
  // empties.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string item(list.substr(start, end - start));
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    items.push_back(item);
    start = end + 1;
  }
  return items;
}

std::vector<std::string> extensions(std::string_view pathExt) {
  std::vector<std::string> exts;
  for (const std::string& item : splitList(pathExt)) {
    if (item.empty()) continue;
    std::string ext = lowerAscii(item);
    // An entry written without its dot still works: "EXE" becomes ".exe".
    if (ext[0] != '.') ext.insert(ext.begin(), '.');
    exts.push_back(ext);
  }
  if (exts.empty()) exts = {".com", ".exe", ".bat", ".cmd"};
  return exts;
}

bool hasListedExtension(std::string_view name, const std::vector<std::string>& exts) {
  const size_t dot = name.rfind('.');
  // A dot in a folder name is no extension: in "C:\a.b\tool" a backslash follows the last dot.
  if (dot == std::string_view::npos || name.find_first_of("\\/", dot) != std::string_view::npos) return false;
  const std::string ext = lowerAscii(name.substr(dot));
  for (const std::string& e : exts)
    if (e == ext) return true;
  return false;
}

// The executable file for a candidate path: the path itself when it already
// carries a listed extension, else the path with each extension in turn.
std::optional<std::string> findExecutable(const std::string& candidate, const std::vector<std::string>& exts,
                                          const FileProbe& probe) {
  // A name with a listed extension that is not a file still gets the endings added, so "x.exe" may
  // match "x.exe.com".
  if (hasListedExtension(candidate, exts) && probe.isFile(candidate)) return candidate;
  for (const std::string& ext : exts) {
    std::string withExt = candidate + ext;
    if (probe.isFile(withExt)) return withExt;
  }
  return std::nullopt;
}

Error notFound(std::string_view name) {
  return Error{"programa \"" + std::string(name) + "\" não encontrado no PATH"};
}

Error relativePathEntry(std::string_view name) {
  return Error{"programa \"" + std::string(name) + "\" encontrado por uma entrada relativa do PATH"};
}

Error foundInCurrentFolder(std::string_view name) {
  return Error{"programa \"" + std::string(name) +
               "\" encontrado só na pasta atual, que não é usada na busca"};
}

}  // namespace

Result<std::string> findProgram(std::string_view name, const SearchEnvironment& env, const FileProbe& probe) {
  if (name.find_first_of(":\\/") != std::string_view::npos) return std::string(name);
  const std::vector<std::string> exts = extensions(env.pathExt);

  std::optional<std::string> inCurrentFolder;
  if (!env.noDefaultCurrentDirectory)
    inCurrentFolder = findExecutable(".\\" + std::string(name), exts, probe);

  for (const std::string& dir : splitList(env.path)) {
    if (dir.empty()) continue;
    std::optional<std::string> found = findExecutable(joinPath(dir, name), exts, probe);
    if (!found) continue;
    // An error here ends the search, so a later full-path match is not tried.
    if (!isFullPath(*found)) return relativePathEntry(name);
    // The two paths differ in spelling even when PATH lists the current folder, hence the file
    // comparison rather than a text one.
    if (inCurrentFolder && !probe.sameFile(*inCurrentFolder, *found)) return foundInCurrentFolder(name);
    return *found;
  }
  if (inCurrentFolder) return foundInCurrentFolder(name);
  return notFound(name);
}

}  // namespace player
