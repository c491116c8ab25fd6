#pragma once

#include <sys/types.h>

#include <memory>

#include "AppKit/NSSound.hpp"
#include "CoreAudio/AudioHardware.hpp"
#include "CoreAudio/AudioServices.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The audio hardware of process `self`: property calls are synchronous
// world queries (any thread but the world's) answered by `WorldAudio`.
// Shares the link.
class SimulatedAudioHardware final : public CoreAudio::AudioHardwareService {
 public:
  SimulatedAudioHardware(std::shared_ptr<WorldLink> link, pid_t self);
  CoreAudio::OSStatus getProperty(CoreAudio::AudioObjectID object, const CoreAudio::AudioObjectPropertyAddress& address,
                                  std::uint32_t& bits) override;
  CoreAudio::OSStatus setProperty(CoreAudio::AudioObjectID object, const CoreAudio::AudioObjectPropertyAddress& address,
                                  std::uint32_t bits) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

// The audio services' system sounds of process `self`: playing is a
// one-way message, registering a synchronous query.
class SimulatedSystemSounds final : public CoreAudio::SystemSoundService {
 public:
  SimulatedSystemSounds(std::shared_ptr<WorldLink> link, pid_t self);
  void playSystemSound(CoreAudio::SystemSoundID sound) override;
  CoreAudio::OSStatus createSystemSoundID(const Foundation::URL& file, CoreAudio::SystemSoundID& sound) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

// The named sounds of the application framework for process `self`: the
// world's named sounds; playing is a one-way message.
class SimulatedSoundService final : public AppKit::SoundService {
 public:
  SimulatedSoundService(std::shared_ptr<WorldLink> link, pid_t self);
  bool hasNamedSound(const std::string& name) override;
  bool play(const AppKit::NSSound& sound) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

// Installs the three for process `self` (`CoreAudio` and `NSSound`), and
// the audio capture (`SimulatedAudioCapture`).
void installSimulatedAudio(const std::shared_ptr<WorldLink>& link, pid_t self);

}  // namespace SimulatedDesktop
