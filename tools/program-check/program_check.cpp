// program_check <file>: applies the installed player's own rule for what a
// new build must be (a 64-bit Windows GUI program, judged from the file's
// first bytes) to a file on this machine, so that the release command
// refuses exactly what an installed player would refuse.
// Exit code 0 when the file passes, 1 when it does not, 2 when it cannot be read.
#include <cstdio>
#include <fstream>
#include <string>

#include "update/portable/program_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: program_check <file>\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "program_check: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string head(player::kProgramHeadBytes, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  if (!player::isWindowsX64GuiProgram(head)) {
    std::printf("%s: not a 64-bit Windows GUI program\n", argv[1]);
    return 1;
  }
  std::printf("%s: 64-bit Windows GUI program\n", argv[1]);
  return 0;
}
