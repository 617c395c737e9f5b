// The steps of the update journey with signed test editions: one installed
// afresh, an update from another signer refused, one from its own signer
// installed.
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "base/identity.h"
#include "base/wide_text.h"
#include "install_state.h"
#include "smoke_run.h"

namespace smoke {

// A signed test edition installed afresh from a download folder, its page
// served over https: the start of the update journey.
Result<std::string> SmokeRun::signedInstall() {
  if (options_.updates.empty() || options_.redirectServer.empty()) {
    return skip("no --updates (with --redirect-server) given");
  }
  closeAll(player::installedExe(), std::chrono::seconds(10));
  if (const auto left = removeInstallation(); !left.empty()) return Error{"could not remove " + left.front()};
  player_ = PlayerWindow{};
  process_.reset();
  captions_.clear();
  if (auto served = serve(options_.redirectServer); !served) return served.error();
  auto installed = firstStartOf(signedEdition("installed.exe"));
  if (!installed) return installed.error();
  auto shown = window();
  if (!shown) return shown.error();
  auto same = sameContents(player::installedExe(), signedEdition("installed.exe"));
  if (!same || !same.value()) return Error{player::installedExe() + " is not the signed edition"};
  return "the edition signed by \"Station A\" installed; " + shown.value();
}

// The page asks for an update signed by another signer: refused, and the
// installed program stays as it was.
Result<std::string> SmokeRun::otherSignerRefused() {
  if (options_.updates.empty() || options_.redirectServer.empty()) return skip("no signed edition installed");
  auto refused = captionShown(caption("atualização: assinatura inválida"));
  if (!refused) return refused.error();
  auto same = sameContents(player::installedExe(), signedEdition("installed.exe"));
  if (!same) return same.error();
  if (!same.value()) return Error{player::installedExe() + " changed although the update was refused"};
  return refused.value() + "; " + player::installedExe() + " unchanged";
}

// Then for one from its own signer: installed, the program restarts into
// it, and the new build reports its version.
Result<std::string> SmokeRun::signedUpdate() {
  if (options_.updates.empty() || options_.redirectServer.empty()) return skip("no signed edition installed");
  auto restarted = restart();
  if (!restarted) return restarted.error();
  auto same = sameContents(player::installedExe(), signedEdition("same-signer.exe"));
  if (!same) return same.error();
  if (!same.value()) return Error{player::installedExe() + " is not the same signer's new build"};
  auto reported = captionShown(caption("versão " + newVersion() + " instalada"));
  if (!reported) return reported.error();
  return restarted.value() + "; " + player::installedExe() + " is the new build, which shows " +
         reported.value();
}

std::string SmokeRun::signedEdition(const char* name) const {
  return player::toUtf8((std::filesystem::path(player::toWide(options_.updates)) / name).wstring());
}

// The same signer's build's version, as make_signed_editions.py wrote it.
std::string SmokeRun::newVersion() const {
  std::string text;
  if (FILE* file = _wfopen(player::toWide(signedEdition("same-signer.version")).c_str(), L"rb")) {
    char buffer[64] = {};
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, file));
    std::fclose(file);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}
}  // namespace smoke
