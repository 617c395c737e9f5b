#pragma once
// What a pass leaves running when it fails with --keep (or is cut short):
// the test edition's processes and its browser's, found by where they run
// from and which user-data folder they name, so that the next pass on the
// same desktop meets none of them.
#include <chrono>
#include <string>
#include <vector>

namespace smoke {

struct Leftovers {
  std::vector<std::string> ended;      // one line per process ended
  std::vector<std::string> remaining;  // what could not be ended, and why
};

// Closes the windows of every process whose image lies in `installFolder`,
// ends what still runs after `grace`, then ends every browser process whose
// command line names the folder (its user data lies there).
Leftovers endLeftovers(const std::string& installFolder, std::chrono::milliseconds grace);

}  // namespace smoke
