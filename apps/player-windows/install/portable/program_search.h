#pragma once
// Finding a program by its bare name along PATH, never in the current folder.
#include <string>
#include <string_view>

#include "base/portable/error.h"

namespace player {

// What the search needs of the file system; the Win32 side asks the real one,
// tests pass a table.
class FileProbe {
 public:
  virtual ~FileProbe() = default;
  // A regular file (not a folder) exists at the path (relative paths resolve
  // against the current folder).
  virtual bool isFile(const std::string& path) const = 0;
  // Both paths name the same file on disk.
  virtual bool sameFile(const std::string& a, const std::string& b) const = 0;
};

struct SearchEnvironment {
  std::string path;                        // PATH
  std::string pathExt;                     // PATHEXT
  bool noDefaultCurrentDirectory = false;  // NoDefaultCurrentDirectoryInExePath exists
};

// A name holding a separator or a colon is a path and is used unchanged.
// Otherwise the PATH folders are searched in order with each PATHEXT extension
// (".com;.exe;.bat;.cmd" when PATHEXT is empty); empty entries are skipped.
// A match found through a relative PATH entry fails, and so does a match in
// the current folder unless it is the same file as the first PATH match.
Result<std::string> findProgram(std::string_view name, const SearchEnvironment& env, const FileProbe& probe);

}  // namespace player
