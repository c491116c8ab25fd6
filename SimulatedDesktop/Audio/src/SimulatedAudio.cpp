#include "SimulatedDesktop/SimulatedAudio.hpp"

#include <string>
#include <utility>

#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

namespace {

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
  auto answer = link_->query("audioReadProperty", [self = self_, object, address](World& world) {
    std::uint32_t read = 0;
    auto status = world.audio().readProperty(self, object, address.mSelector, address.mScope, address.mElement, read);
    return std::pair{status, read};
  });
  if (answer.first == CoreAudio::kAudioHardwareNoError) bits = answer.second;
  return answer.first;
}

CoreAudio::OSStatus SimulatedAudioHardware::setProperty(CoreAudio::AudioObjectID object,
                                                        const CoreAudio::AudioObjectPropertyAddress& address,
                                                        std::uint32_t bits) {
  return link_->query("audioWriteProperty", [self = self_, object, address, bits](World& world) {
    return world.audio().writeProperty(self, object, address.mSelector, address.mScope, address.mElement, bits);
  });
}

SimulatedSystemSounds::SimulatedSystemSounds(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(required(std::move(link))), self_(self) {}

void SimulatedSystemSounds::playSystemSound(CoreAudio::SystemSoundID sound) {
  link_->post("playSystemSound", [self = self_, sound](World& world) { world.audio().playSystemSound(self, sound); });
}

CoreAudio::OSStatus SimulatedSystemSounds::createSystemSoundID(const Foundation::URL& file,
                                                               CoreAudio::SystemSoundID& sound) {
  if (!file.isFileURL()) return CoreAudio::kAudioServicesSystemSoundUnspecifiedError;
  sound = link_->query("registerSystemSound", [self = self_, path = file.path()](World& world) {
    return world.audio().registerSystemSound(self, path);
  });
  return CoreAudio::kAudioServicesNoError;
}

SimulatedSoundService::SimulatedSoundService(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(required(std::move(link))), self_(self) {}

bool SimulatedSoundService::hasNamedSound(const std::string& name) {
  return link_->query("hasNamedSound", [name](World& world) { return world.audio().hasNamedSound(name); });
}

bool SimulatedSoundService::play(const AppKit::NSSound& sound) {
  link_->post("playSound", [self = self_, name = sound.name(), length = sound.data().size()](World& world) {
    world.audio().playSound(self, name, length);
  });
  return true;
}

void installSimulatedAudio(const std::shared_ptr<WorldLink>& link, pid_t self) {
  CoreAudio::installAudioHardwareService(std::make_shared<SimulatedAudioHardware>(link, self));
  CoreAudio::installSystemSoundService(std::make_shared<SimulatedSystemSounds>(link, self));
  AppKit::NSSound::install(std::make_shared<SimulatedSoundService>(link, self));
}

}  // namespace SimulatedDesktop
