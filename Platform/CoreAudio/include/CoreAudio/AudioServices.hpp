#pragma once

#include <cstdint>
#include <memory>

#include "CoreAudio/AudioHardware.hpp"
#include "Foundation/URL.hpp"

namespace CoreAudio {

// The audio services' system sounds (the platform's AudioToolbox calls),
// kept with the hardware calls here.
using SystemSoundID = std::uint32_t;

inline constexpr OSStatus kAudioServicesNoError = 0;
inline constexpr OSStatus kAudioServicesSystemSoundUnspecifiedError = -1500;

// The seam behind the system-sound calls. Thread-safe. With none installed
// nothing plays and no file registers.
class SystemSoundService {
 public:
  virtual ~SystemSoundService() = default;
  virtual void playSystemSound(SystemSoundID sound) = 0;
  virtual OSStatus createSystemSoundID(const Foundation::URL& file, SystemSoundID& sound) = 0;
};

// Swapped under a lock; any thread.
void installSystemSoundService(std::shared_ptr<SystemSoundService> service);

// NOLINTBEGIN(readability-identifier-naming): the platform's names.
// Plays a system sound; returns at once.
void AudioServicesPlaySystemSound(SystemSoundID sound);
// Registers a sound file; `outSound` is set on success.
OSStatus AudioServicesCreateSystemSoundID(const Foundation::URL& file, SystemSoundID* outSound);
// NOLINTEND(readability-identifier-naming)

}  // namespace CoreAudio
