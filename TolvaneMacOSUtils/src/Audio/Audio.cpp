#include "TolvaneMacOSUtils/Audio/Audio.hpp"

#include "CoreAudio/AudioHardware.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane::Audio {

Device Device::defaultOutput() {
  CoreAudio::AudioObjectPropertyAddress address{CoreAudio::kAudioHardwarePropertyDefaultOutputDevice,
                                                CoreAudio::kAudioObjectPropertyScopeGlobal,
                                                CoreAudio::kAudioObjectPropertyElementMain};
  std::uint32_t device = 0;
  std::uint32_t size = sizeof device;
  auto status =
      CoreAudio::AudioObjectGetPropertyData(CoreAudio::kAudioObjectSystemObject, &address, 0, nullptr, &size, &device);
  // No output at all answers the unknown object without an error: that is
  // no default output either, not a device every later call fails on.
  if (status == 0 && device == CoreAudio::kAudioObjectUnknown) status = CoreAudio::kAudioHardwareBadObjectError;
  if (status != 0) {
    throw OSError(status, "Unable to retrieve default audio output", std::nullopt, nullptr, Foundation::Date::now(),
                  Log::SourceCodeLocation{Log::FileID("TolvaneMacOSUtils/Audio"), "defaultOutput", __LINE__, 0});
  }
  return Device{device};
}

}  // namespace tolvane::Audio
