/*
 * Finds the default playback device, keeps its audio session manager, and measures how loud chosen
 * processes are at the moment of asking. open() does the COM lookups once and moves the one
 * lasting reference into the AudioOutput; peak() then lists the sessions afresh on each call, so
 * sessions that began later are seen too. Short-lived COM references sit in Owned, which releases
 * them on every return or continue.
 */
#include "audio_output.h"

#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <algorithm>

namespace smoke {
namespace {

// A session's meter (IAudioMeterInformation), which MinGW's headers name
// but do not declare: its id, and its first method, the only one used.
constexpr GUID kMeterId = {0xC02216F6, 0x8C67, 0x4B5B, {0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E, 0x00, 0x64}};
// Calls go by position in the interface's table, so GetPeakValue must stay directly after
// IUnknown's three methods.
struct Meter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
};

// One reference to a COM object, released with its owner.
template <class Interface>
struct Owned {
  // Copying is deleted because two owners would release one reference twice. Fill it only while
  // empty: writing through put() does not release what was held.
  Interface* object = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (object) object->Release();
  }
  void** put() { return reinterpret_cast<void**>(&object); }
};

std::string hresultText(HRESULT result) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace

void AudioOutput::Release::operator()(IAudioSessionManager2* sessions) const { sessions->Release(); }

player::Result<AudioOutput> AudioOutput::open() {
  Owned<IMMDeviceEnumerator> devices;
  HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator), devices.put());
  if (FAILED(result)) return player::Error{"no audio device service (" + hresultText(result) + ")"};
  Owned<IMMDevice> device;
  result = devices.object->GetDefaultAudioEndpoint(eRender, eConsole, &device.object);
  if (FAILED(result)) return player::Error{"no audio device (" + hresultText(result) + ")"};
  // A plain pointer, since this reference outlives the function: sessions_ takes it over below.
  IAudioSessionManager2* sessions = nullptr;
  result = device.object->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(&sessions));
  if (FAILED(result))
    return player::Error{"the audio device shows no sessions (" + hresultText(result) + ")"};
  AudioOutput output;
  output.sessions_.reset(sessions);
  return output;
}

// Failures read as 0, the same as silence, so a caller cannot tell them apart here.
float AudioOutput::peak(const std::vector<DWORD>& processes) const {
  Owned<IAudioSessionEnumerator> all;
  if (FAILED(sessions_->GetSessionEnumerator(&all.object))) return 0;
  int count = 0;
  all.object->GetCount(&count);
  float loudest = 0;
  for (int i = 0; i < count; ++i) {
    Owned<IAudioSessionControl> session;
    if (FAILED(all.object->GetSession(i, &session.object))) continue;
    Owned<IAudioSessionControl2> detail;
    DWORD process = 0;
    // The process id is offered only by the newer control interface; a session without it, or of
    // another process, is skipped.
    if (FAILED(session.object->QueryInterface(__uuidof(IAudioSessionControl2), detail.put())) ||
        FAILED(detail.object->GetProcessId(&process)) ||
        std::find(processes.begin(), processes.end(), process) == processes.end())
      continue;
    Owned<Meter> meter;
    float value = 0;
    if (SUCCEEDED(session.object->QueryInterface(kMeterId, meter.put())) &&
        SUCCEEDED(meter.object->GetPeakValue(&value)))
      loudest = std::max(loudest, value);
  }
  return loudest;
}

}  // namespace smoke
