// The steps of the update journey with signed test editions: one installed
// afresh, updates from another signer, to an older build and to the other
// edition refused, one from its own signer installed.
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
  if (!signedEditionsGiven()) return skip("no --updates (with --redirect-server) given");
  closeAll(player::installedExe(), std::chrono::seconds(10));
  if (const auto left = removeInstallation(); !left.empty()) return Error{"could not remove " + left.front()};
  player_ = PlayerWindow{};
  process_.reset();
  captions_.clear();
  captionSeenAt_.clear();
  if (auto served = serve(options_.redirectServer); !served) return served.error();
  auto installed = firstStartOf(signedEdition("installed.exe"));
  if (!installed) return installed.error();
  auto shown = window();
  if (!shown) return shown.error();
  if (auto failed = installedIs("installed.exe", " is not the signed edition")) return *failed;
  return "the edition signed by \"Station A\" installed; " + shown.value();
}

// The page asks for an update signed by another signer: refused, and the
// installed program stays as it was.
Result<std::string> SmokeRun::otherSignerRefused() { return refusedUpdate("assinatura inválida"); }

// Then for an older build from its own signer: refused, so that no page
// can take the listener back to a build with holes since fixed.
Result<std::string> SmokeRun::olderBuildRefused() {
  return refusedUpdate("versão mais antiga que a instalada");
}

// Then for a build of the other edition (production) from its own signer:
// refused, the installed edition stays.
Result<std::string> SmokeRun::otherEditionRefused() { return refusedUpdate("edição diferente"); }

// The page shows the refusal `answer` and the installed program is still
// the signed edition installed first.
Result<std::string> SmokeRun::refusedUpdate(const std::string& answer) {
  if (!signedEditionsGiven()) return skip("no signed edition installed");
  auto refused = captionShown(caption("atualização: " + answer));
  if (!refused) return refused.error();
  if (auto failed = installedIs("installed.exe", " changed although the update was refused")) return *failed;
  return refused.value() + "; " + player::installedExe() + " unchanged";
}

// Then for one from its own signer: installed, the program restarts into
// it, and the new build reports its version.
Result<std::string> SmokeRun::signedUpdate() {
  if (!signedEditionsGiven()) return skip("no signed edition installed");
  auto restarted = restart();
  if (!restarted) return restarted.error();
  if (auto failed = installedIs("same-signer.exe", " is not the same signer's new build")) return *failed;
  auto reported = captionShown(caption("versão " + newVersion() + " instalada"));
  if (!reported) return reported.error();
  return restarted.value() + "; " + player::installedExe() + " is the new build, which shows " +
         reported.value();
}

bool SmokeRun::signedEditionsGiven() const {
  return !options_.updates.empty() && !options_.redirectServer.empty();
}

// The installed file holds the signed edition `name`; else a failure with
// `otherwise` after the installed file's path.
player::MaybeError SmokeRun::installedIs(const char* name, const std::string& otherwise) const {
  const auto same = sameContents(player::installedExe(), signedEdition(name));
  if (!same) return same.error();
  if (!same.value()) return Error{player::installedExe() + otherwise};
  return std::nullopt;
}

// The path of the signed test edition's file `name`.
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
