/*
 * Turns one process's audio property calls, system sounds and named sounds into requests to the
 * simulated world. Calls that need an answer go through `query` and hand back what the world
 * reports, while playing goes through `post` and learns no outcome. The services hold the same
 * link and the process ID they act for, and `installSimulatedAudio` puts them in place.
 */
#include "SimulatedDesktop/SimulatedAudio.hpp"

#include <string>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/SimulatedAudioCapture.hpp"
#include "SimulatedDesktop/WorldAudioRequests.hpp"

namespace SimulatedDesktop {

namespace {

// Called from the member initializers, so a null link is fatal at construction and not at the
// first request.
std::shared_ptr<WorldLink> required(std::shared_ptr<WorldLink> link) {
  if (!link) Foundation::fatalError("The simulated audio needs a world link");
  return link;
}

}  // namespace

SimulatedAudioHardware::SimulatedAudioHardware(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(required(std::move(link))), self_(self) {}

CoreAudio::OSStatus SimulatedAudioHardware::getProperty(CoreAudio::AudioObjectID object,
                                                        const CoreAudio::AudioObjectPropertyAddress& address,
                                                        std::uint32_t& bits) {
  auto answer = link_->query(ReadAudioProperty{self_, object, address.mSelector, address.mScope, address.mElement});
  // `bits` is written on success alone, so after a failed read the caller still has its earlier
  // value.
  if (answer.status == CoreAudio::kAudioHardwareNoError) bits = answer.bits;
  return answer.status;
}

CoreAudio::OSStatus SimulatedAudioHardware::setProperty(CoreAudio::AudioObjectID object,
                                                        const CoreAudio::AudioObjectPropertyAddress& address,
                                                        std::uint32_t bits) {
  return link_->query(WriteAudioProperty{self_, object, address.mSelector, address.mScope, address.mElement, bits});
}

SimulatedSystemSounds::SimulatedSystemSounds(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(required(std::move(link))), self_(self) {}

void SimulatedSystemSounds::playSystemSound(CoreAudio::SystemSoundID sound) {
  link_->post(PlaySystemSound{self_, sound});
}

CoreAudio::OSStatus SimulatedSystemSounds::createSystemSoundID(const Foundation::URL& file,
                                                               CoreAudio::SystemSoundID& sound) {
  // A URL that is no file is refused before the world is asked, and `sound` keeps its value.
  if (!file.isFileURL()) return CoreAudio::kAudioServicesSystemSoundUnspecifiedError;
  sound = link_->query(RegisterSystemSound{self_, file.path()});
  return CoreAudio::kAudioServicesNoError;
}

SimulatedSoundService::SimulatedSoundService(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(required(std::move(link))), self_(self) {}

// The request carries the name without a process ID, unlike the other requests here.
bool SimulatedSoundService::hasNamedSound(const std::string& name) { return link_->query(HasNamedSound{name}); }

bool SimulatedSoundService::play(const AppKit::NSSound& sound) {
  // The world gets the length of the sound data, not the bytes themselves.
  link_->post(PlaySound{self_, sound.name(), sound.data().size()});
  // True says that the message was posted, not that the world knew or played the sound.
  return true;
}

void installSimulatedAudio(const std::shared_ptr<WorldLink>& link, pid_t self) {
  CoreAudio::installAudioHardwareService(std::make_shared<SimulatedAudioHardware>(link, self));
  CoreAudio::installSystemSoundService(std::make_shared<SimulatedSystemSounds>(link, self));
  AppKit::NSSound::install(std::make_shared<SimulatedSoundService>(link, self));
  AVFoundation::installAudioCaptureService(std::make_shared<SimulatedAudioCapture>(link, self));
}

}  // namespace SimulatedDesktop
