#pragma once
// Reading the process's environment (UTF-8 names and values).
#include <string>
#include <string_view>

namespace player {

// An environment variable's value, of any length; empty when unset.
std::string environmentVariable(std::string_view name);
// True when the variable is set, even to an empty value.
bool environmentVariableExists(std::string_view name);

}  // namespace player
