#pragma once
// The window's caption: the page's own (the start's, then what the page
// names through nowPlaying), or the offline notice while the player page
// waits for its connection to be tried again; the page's caption comes back
// with the page. Pure logic: the window shows what it is given.
#include <string>
#include <string_view>

namespace player {

// displayName + " · sem conexão".
std::string offlineCaption(std::string_view displayName);

class CaptionRule {
 public:
  // The first caption is the display name.
  explicit CaptionRule(std::string displayName);

  // Each gives true when the caption shown changes: show shown() then.
  bool pageAsked(std::string caption);
  bool offlineChanged(bool offline);
  std::string shown() const;

 private:
  std::string displayName_;
  std::string pageCaption_;
  bool offline_ = false;
};

}  // namespace player
