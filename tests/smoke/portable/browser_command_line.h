#pragma once
// What the browser process's command line says of the settings it was
// started with: whether it carries a switch, and the user-data folder it
// uses (the runtime's folder, "EBWebView", inside the one it was given).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smoke {

// Whether `commandLine` holds `option` as a switch of its own (the whole
// word, not a part of another's name or value).
bool hasSwitch(std::string_view commandLine, std::string_view option);

// The value of --user-data-dir, quoted or not.
std::optional<std::string> userDataDir(std::string_view commandLine);

// Whether `path` lies inside `folder` (ASCII case and either slash ignored).
bool isInside(std::string_view path, std::string_view folder);

// The switches of `expected` that `commandLine` lacks.
std::vector<std::string> missingSwitches(std::string_view commandLine,
                                         const std::vector<std::string>& expected);

}  // namespace smoke
