#pragma once
// The web view's sound and memory, as far as the runtime offers them: the
// mute state (the taskbar's mute button), whether the page plays, and the
// memory the browser may keep while nobody looks or listens. Each interface
// is asked for once the control exists; a runtime too old for it leaves the
// player as it was (no mute button, no memory target). Window thread only.
#include <windows.h>

#include <functional>
#include <optional>
#include <utility>

#include "base/portable/error.h"
#include "window/portable/audio_state.h"
#include "window/webview2/com_ref.h"
#include "window/webview2/webview2_abi.h"

namespace player {

class AudioState {
 public:
  // Called with the new state whenever the web view is muted or unmuted,
  // by the program or by anything else.
  using MuteHandler = std::function<void(bool muted)>;

  AudioState() = default;
  AudioState(const AudioState&) = delete;
  AudioState& operator=(const AudioState&) = delete;

  // Asks `webView` for the audio and memory interfaces and subscribes to
  // their events. Once the runtime offers the audio interface, a refused
  // subscription is an error, as any refused browser event is: the
  // interface's table would be misplaced, and every later call through it
  // as wrong.
  MaybeError attach(webview2::ICoreWebView2* webView);
  void setMuteHandler(MuteHandler handler) { muteChanged_ = std::move(handler); }
  // Called with the new state whenever the page starts or stops playing.
  void setPlayingHandler(std::function<void(bool playing)> handler) { playingChanged_ = std::move(handler); }

  // False on a runtime without the audio interface.
  bool canMute() const { return static_cast<bool>(audio_); }
  bool muted() const;
  void toggleMute();
  // The window was minimised (true) or shown again (false).
  void windowMinimised(bool minimised);

 private:
  HRESULT mutedChanged();
  HRESULT playingChanged();
  void setMemoryLevel(std::optional<MemoryLevel> level);

  webview2::ComRef<webview2::ICoreWebView2_8> audio_;
  webview2::ComRef<webview2::ICoreWebView2_19> memory_;
  MemoryTarget memoryTarget_;
  MuteHandler muteChanged_;
  std::function<void(bool)> playingChanged_;
};

}  // namespace player
