/*
 * Judges a page's update address before parsing it into a Url, and a downloaded build's version
 * against the running one's; each check keeps no state and reports the first rule that fails.
 */
#include "update/portable/self_update_rules.h"

#include "update/portable/update_texts.h"

namespace player {
namespace {

constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kExeSuffix = ".exe";

bool isUpdateAddress(std::string_view address) {
  if (!address.starts_with(kHttpsScheme)) return false;
  // Without a "?" find gives npos, and substr then keeps the whole text.
  std::string_view beforeQuery = address.substr(0, address.find('?'));
  return beforeQuery.ends_with(kExeSuffix);
}

}  // namespace

Result<Url> parseUpdateAddress(std::string_view address) {
  if (!isUpdateAddress(address)) return Error{std::string(kInvalidAddressText)};
  auto url = parseUrl(address);
  if (!url) return Error{requestError("parse", address, url.error().text)};
  return url;
}

MaybeError checkNewerOfSameEdition(const std::optional<ProgramVersion>& running,
                                   const std::optional<ProgramVersion>& incoming) {
  if (!running) return Error{std::string(kNoInstalledVersionText)};
  if (!incoming) return Error{std::string(kNoVersionText)};
  if (incoming->edition != running->edition) return Error{std::string(kOtherEditionText)};
  if (incoming->number < running->number) return Error{std::string(kOlderVersionText)};
  if (incoming->number == running->number) return Error{std::string(kSameVersionText)};
  return std::nullopt;
}

}  // namespace player
