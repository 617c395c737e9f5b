// The installed player's own rules, applied on this machine by the release
// command, so that it refuses exactly what an installed player would:
//
//   program_check <file>           whether the file is a build a player may
//                                  become (a whole 64-bit Windows GUI program).
//                                  Exit code 0 when it passes, 1 when it does
//                                  not, 2 when it cannot be read.
//   program_check edition <url>    prints "development" or "production": the
//                                  edition a build with that player address is.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "base/portable/paths.h"
#include "update/portable/program_image.h"

namespace {

int checkProgram(const char* path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    std::fprintf(stderr, "program_check: cannot read %s\n", path);
    return 2;
  }
  const auto size = static_cast<std::uint64_t>(file.tellg());
  file.seekg(0);
  std::string head(player::kProgramHeadBytes, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  if (!player::isWindowsX64GuiProgram(head, size)) {
    std::printf("%s: not a whole 64-bit Windows GUI program\n", path);
    return 1;
  }
  std::printf("%s: 64-bit Windows GUI program\n", path);
  return 0;
}

int printEdition(std::string_view playerUrl) {
  const bool development = player::editionName(playerUrl) == player::kDevelopmentEdition;
  std::puts(development ? "development" : "production");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "edition") return printEdition(argv[2]);
  if (argc == 2) return checkProgram(argv[1]);
  std::fputs("usage: program_check <file>\n       program_check edition <player address>\n", stderr);
  return 2;
}
