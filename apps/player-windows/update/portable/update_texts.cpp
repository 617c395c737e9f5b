/*
 * Joins fixed English wording with the caller's values, copied in unescaped and unchecked, so each
 * function returns a string that owns its text and outlives the views passed in.
 */
#include "update/portable/update_texts.h"

#include "update/portable/update_limits.h"

namespace player {

std::string redirectLimitText() {
  return "stopped after " + std::to_string(kMaxUpdateRequests) + " redirects";
}

std::string invalidProxyText(std::string_view proxy, std::string_view cause) {
  // The views are copied into strings first because + does not join a string and a string_view
  // here.
  return "invalid proxy address \"" + std::string(proxy) + "\": " + std::string(cause);
}

std::string proxySchemeText(std::string_view scheme) {
  return "proxy scheme \"" + std::string(scheme) + "\" is not supported";
}

std::string downloadStatusError(int status) { return "download " + std::to_string(status); }

std::string requestError(std::string_view operation, std::string_view url, std::string_view cause) {
  std::string text(operation);
  text += " \"";
  text += url;
  text += "\": ";
  text += cause;
  return text;
}

std::string openError(std::string_view path, std::string_view reason) {
  return "open " + std::string(path) + ": " + std::string(reason);
}

// The paths stand unquoted, so one with spaces cannot be split out again; a failed way back joins
// two of these texts with "; ".
std::string renameError(std::string_view from, std::string_view to, std::string_view reason) {
  return "rename " + std::string(from) + " " + std::string(to) + ": " + std::string(reason);
}

}  // namespace player
