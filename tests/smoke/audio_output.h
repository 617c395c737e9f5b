#pragma once
// The sound the player's browser sends to the computer's audio device, as
// Windows' audio sessions meter it: where a device exists, whether the
// browser's processes are sounding now. A runner has no audio device (the
// browser then plays into a silent output of its own), and says so.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/portable/error.h"

struct IAudioSessionManager2;

namespace smoke {

class AudioOutput {
 public:
  // The default playback device's sessions; an error when there is no
  // device (COM must be initialised).
  static player::Result<AudioOutput> open();

  // The loudest peak (0 silent, 1 full scale) of the sessions that belong
  // to `processes`, as the device meters it now; 0 when they have none.
  float peak(const std::vector<DWORD>& processes) const;

 private:
  struct Release {
    void operator()(IAudioSessionManager2* sessions) const;
  };
  std::unique_ptr<IAudioSessionManager2, Release> sessions_;
};

// Louder than this is sound; the test page's tone peaks near 0.06 of full scale.
inline constexpr float kSounding = 0.001f;

}  // namespace smoke
