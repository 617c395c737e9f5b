// A stand-in for the program in the update's whole road: started with
// UPDATE_PROBE_URL it takes the guard and runs the real `update` on that
// address; the build it restarts into records how it was started. Over one
// megabyte of ballast makes each variant a valid update by size alone.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/lifecycle.h"
#include "base/environment.h"
#include "base/identity.h"
#include "base/wide_text.h"
#include "update/self_update.h"

namespace {

__attribute__((used))
const unsigned char kBallast[1'100'000] = {PROBE_VARIANT[0], 'b', 'a', 'l', 'l', 'a', 's', 't'};

void writeNote(const std::string& path, const std::string& text) {
  if (FILE* f = _wfopen(player::toWide(path).c_str(), L"wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

bool hasArgument(int argc, wchar_t** argv, const wchar_t* wanted) {
  for (int i = 1; i < argc; ++i) {
    if (std::wstring(argv[i]) == wanted) return true;
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  auto exe = player::runningExePath();
  if (!exe) return 3;
  const std::string& path = exe.value();
  if (hasArgument(argc, argv, L"--reiniciar")) {
    const player::UniqueHandle guard = player::singleInstance(true);
    if (guard) player::deleteOldBuild();
    bool oldBuildLeft =
        GetFileAttributesW(player::toWide(path + ".velho").c_str()) != INVALID_FILE_ATTRIBUTES;
    writeNote(path + ".started", std::string("variant=") + PROBE_VARIANT + " guard=" + (guard ? "1" : "0") +
                                     " old-build-left=" + (oldBuildLeft ? "1" : "0") +
                                     " ballast=" + std::to_string(kBallast[0]) + "\n");
    return 0;
  }
  std::string address = player::environmentVariable("UPDATE_PROBE_URL");
  if (address.empty()) return 0;
  const player::UniqueHandle guard = player::singleInstance(false);
  if (!guard) return 4;
  // The program's own restart, with a budget of its own.
  const player::RecoveryBudget recoveries;
  player::MaybeError failed = player::updateWith(
      address, player::programUpdateContext([&recoveries] { return player::restartProgram(recoveries); }));
  writeNote(path + ".error", failed ? failed->text : "returned without error");
  return 1;
}
