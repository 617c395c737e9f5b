/*
 * Follows the web view's mute and playing events and sets its memory target. After attach, the
 * runtime's events arrive in mutedChanged and playingChanged, which read the state afresh and pass
 * it to the owner's handlers. Minimising and playing both feed memoryTarget_, whose answer reaches
 * the runtime through setMemoryLevel.
 */
#include "window/audio_state.h"

#include "window/webview2/com_callback.h"

namespace player {

using namespace webview2;

MaybeError AudioState::attach(ICoreWebView2* webView) {
  // E_NOINTERFACE: an older runtime; the player goes on without these.
  webView->lpVtbl->QueryInterface(webView, IID_ICoreWebView2_8, reinterpret_cast<void**>(audio_.put()));
  if (!audio_) return std::nullopt;
  // Optional by itself: without it muting and the playing events still work, and setMemoryLevel
  // does nothing.
  webView->lpVtbl->QueryInterface(webView, IID_ICoreWebView2_19, reinterpret_cast<void**>(memory_.put()));

  auto muted = IsMutedChangedCallback::create(IID_ICoreWebView2IsMutedChangedEventHandler,
                                              [this](ICoreWebView2*, IUnknown*) { return mutedChanged(); });
  auto playing = IsDocumentPlayingAudioChangedCallback::create(
      IID_ICoreWebView2IsDocumentPlayingAudioChangedEventHandler,
      [this](ICoreWebView2*, IUnknown*) { return playingChanged(); });
  // The token is not kept, so nothing here unsubscribes: the callbacks hold `this`, which must
  // stay valid while they can be called.
  EventRegistrationToken token{};
  if (FAILED(audio_->add_IsMutedChanged(audio_.get(), muted.get(), &token)) ||
      FAILED(audio_->add_IsDocumentPlayingAudioChanged(audio_.get(), playing.get(), &token))) {
    return Error{"o navegador recusou os eventos de som"};
  }
  // The window may have been minimised while the control was being made.
  if (memoryTarget_.level() != MemoryLevel::normal) setMemoryLevel(memoryTarget_.level());
  return std::nullopt;
}

bool AudioState::muted() const {
  BOOL state = FALSE;
  if (audio_) audio_->get_IsMuted(audio_.get(), &state);
  return state != FALSE;
}

void AudioState::toggleMute() {
  // The runtime raises IsMutedChanged for this change too; the button
  // follows from there, whoever muted.
  if (audio_) audio_->put_IsMuted(audio_.get(), muted() ? FALSE : TRUE);
}

// May come before attach: the level stays in memoryTarget_ until attach sends it.
void AudioState::windowMinimised(bool minimised) {
  setMemoryLevel(memoryTarget_.minimisedChanged(minimised));
}

HRESULT AudioState::mutedChanged() {
  if (muteChanged_) muteChanged_(muted());
  return S_OK;
}

HRESULT AudioState::playingChanged() {
  BOOL playing = FALSE;
  // When the state cannot be read, neither the memory target nor the handler hears of a change.
  if (FAILED(audio_->get_IsDocumentPlayingAudio(audio_.get(), &playing))) return S_OK;
  setMemoryLevel(memoryTarget_.audioChanged(playing != FALSE));
  if (playingChanged_) playingChanged_(playing != FALSE);
  return S_OK;
}

// An empty level sends nothing. The cast relies on MemoryLevel having the runtime's own values.
void AudioState::setMemoryLevel(std::optional<MemoryLevel> level) {
  if (!level || !memory_) return;
  memory_->put_MemoryUsageTargetLevel(memory_.get(),
                                      static_cast<COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL>(*level));
}

}  // namespace player
