/*
 * Chooses the window's caption: while offline, a notice built from the display name covers the
 * page's caption, which can still change underneath and returns afterwards.
 */
#include "window/portable/player_window.h"

#include <utility>

#include "base/portable/paths.h"

namespace player {

std::string offlineCaption(std::string_view displayName) {
  std::string caption(displayName);
  caption += kMiddleDotSeparator;
  caption += "sem conex\xC3\xA3o";
  return caption;
}

CaptionRule::CaptionRule(std::string displayName)
    : displayName_(std::move(displayName)), pageCaption_(displayName_) {}

bool CaptionRule::pageAsked(std::string caption) {
  pageCaption_ = std::move(caption);
  return !offline_;  // else shown when the page is back
}

bool CaptionRule::offlineChanged(bool offline) {
  // A repeated state gives false, so the caller has nothing new to show.
  if (offline == offline_) return false;
  offline_ = offline;
  return true;
}

std::string CaptionRule::shown() const { return offline_ ? offlineCaption(displayName_) : pageCaption_; }

}  // namespace player
