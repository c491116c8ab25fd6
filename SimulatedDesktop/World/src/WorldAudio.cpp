/*
 * Holds the simulated audio hardware: output devices with volume and mute, the default output, the
 * sounds that may be played by name and a list of what was played. Property reads and writes go
 * through readProperty and writeProperty, which answer with CoreAudio status codes. Scripted
 * failures and volume readings wait in queues that those two methods use up. Successful writes and
 * played or registered sounds also go to the world's journal. Apart from scriptedFailure, which
 * relies on its callers, the methods check that they run on the world's queue before they touch
 * this state.
 */
#include "SimulatedDesktop/WorldAudio.hpp"

#include <bit>
#include <string>
#include <utility>

#include "CoreAudio/AudioHardware.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

using namespace CoreAudio;

// The selector's four characters, for the journal.
std::string selectorText(std::uint32_t selector) {
  // Takes the high byte first: 0x6D757465 gives 6D, 75, 74, 65, so "mute".
  std::string text(4, ' ');
  for (int index = 0; index < 4; ++index) {
    auto c = static_cast<char>((selector >> (24 - 8 * index)) & 0xFFU);
    // Bytes above 0x7E become '?'. Where char is signed they turn negative and fail the first
    // test; where it is unsigned they fail the second.
    text[static_cast<std::size_t>(index)] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

}  // namespace

WorldAudio& World::audio() {
  checkOnQueue();
  if (!audio_) audio_ = std::make_unique<WorldAudio>(*this);
  return *audio_;
}

const WorldAudio& World::audio() const {
  checkOnQueue();
  // Made on first use, also by a reader: the audio state has no other owner.
  if (!audio_) audio_ = std::make_unique<WorldAudio>(const_cast<World&>(*this));
  return *audio_;
}

// World::audio() stores the object only after this constructor returns, so nothing in here may
// call World::audio(): it would construct another one without end.
WorldAudio::WorldAudio(World& world) : world_(world) {
  defaultOutput_ = addOutputDevice("Simulated Speakers");
  for (const char* name : {"Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop", "Purr",
                           "Sosumi", "Submarine", "Tink"}) {
    namedSounds_.insert(name);
  }
}

std::uint32_t WorldAudio::addOutputDevice(std::string name, float volume, std::uint32_t mute) {
  World::Access(world_).checkOnQueue();
  // The counter only grows, so the id of a removed device is not given out again. Adding a device
  // leaves the default output as it is.
  auto id = nextDevice_++;
  devices_[id] = AudioDeviceRecord{id, std::move(name), volume, mute};
  return id;
}

void WorldAudio::removeDevice(std::uint32_t id) {
  World::Access(world_).checkOnQueue();
  devices_.erase(id);
  // No other device takes over as default; a read of the default output then gives
  // kAudioObjectUnknown.
  if (defaultOutput_ == id) defaultOutput_.reset();
}

std::optional<std::uint32_t> WorldAudio::outputDeviceNamed(const std::string& name) const {
  World::Access(world_).checkOnQueue();
  for (const auto& entry : devices_)
    if (entry.second.name == name) return entry.first;
  return std::nullopt;
}

void WorldAudio::setDefaultOutputDevice(std::optional<std::uint32_t> id) {
  World::Access(world_).checkOnQueue();
  defaultOutput_ = id;
}

void WorldAudio::failNext(AudioPropertyOperation operation, std::uint32_t selector, std::int32_t status) {
  World::Access(world_).checkOnQueue();
  // Statuses queue up per operation and selector: after failing with -1 and then -2, the next two
  // matching calls get -1 and -2, and the third works normally.
  failures_[{operation, selector}].push_back(status);
}

void WorldAudio::scriptVolumeReadings(std::vector<float> readings) {
  World::Access(world_).checkOnQueue();
  // One queue serves all devices, and new readings go behind those still waiting.
  volumeReadings_.insert(volumeReadings_.end(), readings.begin(), readings.end());
}

void WorldAudio::addNamedSound(std::string name) {
  World::Access(world_).checkOnQueue();
  namedSounds_.insert(std::move(name));
}

// Takes the oldest waiting status. A queue that has run out stays in the map, hence the test for
// empty. Callers test whether a status is present, not its value, so a scripted 0 also ends the
// call early.
std::optional<std::int32_t> WorldAudio::scriptedFailure(AudioPropertyOperation operation, std::uint32_t selector) {
  auto found = failures_.find({operation, selector});
  if (found == failures_.end() || found->second.empty()) return std::nullopt;
  auto status = found->second.front();
  found->second.pop_front();
  return status;
}

std::int32_t WorldAudio::readProperty(pid_t /*pid*/, std::uint32_t object, std::uint32_t selector, std::uint32_t scope,
                                      std::uint32_t /*element*/, std::uint32_t& bits) {
  World::Access(world_).checkOnQueue();
  // Comes before the object and selector are looked at, so a scripted failure also hits calls that
  // would be refused anyway. On each failing path bits is left untouched.
  if (auto failure = scriptedFailure(AudioPropertyOperation::read, selector)) return *failure;
  if (object == kAudioObjectSystemObject) {
    if (selector != kAudioHardwarePropertyDefaultOutputDevice || scope != kAudioObjectPropertyScopeGlobal) {
      return kAudioHardwareUnknownPropertyError;
    }
    // Having no default device is a successful answer, not an error.
    bits = defaultOutput_.value_or(kAudioObjectUnknown);
    return kAudioHardwareNoError;
  }
  auto found = devices_.find(object);
  if (found == devices_.end()) return kAudioHardwareBadObjectError;
  if (scope != kAudioDevicePropertyScopeOutput) return kAudioHardwareUnknownPropertyError;
  if (selector == kAudioHardwareServiceDeviceProperty_VirtualMainVolume) {
    float volume = found->second.volume;
    // A scripted reading stands in for one read and does not change the stored volume: with 0.5
    // stored and 0.2 scripted, the first read gives 0.2 and the second 0.5. Refused reads never
    // get here, so they use up no reading.
    if (!volumeReadings_.empty()) {
      volume = volumeReadings_.front();
      volumeReadings_.pop_front();
    }
    // The float travels as its bit pattern, not as a converted number: 0.5 becomes 0x3F000000.
    // writeProperty does the reverse.
    bits = std::bit_cast<std::uint32_t>(volume);
    return kAudioHardwareNoError;
  }
  if (selector == kAudioDevicePropertyMute) {
    bits = found->second.mute;
    return kAudioHardwareNoError;
  }
  return kAudioHardwareUnknownPropertyError;
}

std::int32_t WorldAudio::writeProperty(pid_t pid, std::uint32_t object, std::uint32_t selector, std::uint32_t scope,
                                       std::uint32_t /*element*/, std::uint32_t bits) {
  World::Access(world_).checkOnQueue();
  if (auto failure = scriptedFailure(AudioPropertyOperation::write, selector)) return *failure;
  auto found = devices_.find(object);
  if (found == devices_.end()) {
    // The default output cannot be changed by a property write; that takes setDefaultOutputDevice.
    return object == kAudioObjectSystemObject ? kAudioHardwareIllegalOperationError : kAudioHardwareBadObjectError;
  }
  if (scope != kAudioDevicePropertyScopeOutput) return kAudioHardwareUnknownPropertyError;
  if (selector == kAudioHardwareServiceDeviceProperty_VirtualMainVolume) {
    found->second.volume = std::bit_cast<float>(bits);
  } else if (selector == kAudioDevicePropertyMute) {
    found->second.mute = bits;
  } else {
    return kAudioHardwareUnknownPropertyError;
  }
  // Reached only after the device has changed, so refused writes leave no journal entry.
  World::Access(world_).record(pid, journal::kAudioPropertySet, {{"selector", selectorText(selector)}});
  return kAudioHardwareNoError;
}

bool WorldAudio::hasNamedSound(const std::string& name) const {
  World::Access(world_).checkOnQueue();
  return namedSounds_.contains(name);
}

// A sound is either named or given by its data. With a name the length is ignored and stays unset
// in the record.
void WorldAudio::playSound(pid_t pid, std::optional<std::string> name, std::size_t fileLength) {
  World::Access(world_).checkOnQueue();
  PlayedSound sound{pid, name, std::nullopt, std::nullopt};
  if (name) {
    World::Access(world_).record(pid, journal::kSoundPlayed, {{"name", *name}});
  } else {
    sound.fileLength = fileLength;
    World::Access(world_).record(pid, journal::kSoundPlayed, {{"length", std::to_string(fileLength)}});
  }
  played_.push_back(std::move(sound));
}

void WorldAudio::playSystemSound(pid_t pid, std::uint32_t sound) {
  World::Access(world_).checkOnQueue();
  played_.push_back(PlayedSound{pid, std::nullopt, std::nullopt, sound});
  World::Access(world_).record(pid, journal::kSystemSoundPlayed, {{"id", std::to_string(sound)}});
}

std::uint32_t WorldAudio::registerSystemSound(pid_t pid, const std::string& path) {
  World::Access(world_).checkOnQueue();
  auto id = nextSystemSound_++;
  // Only the path is kept; the file is not opened here.
  soundFiles_[id] = path;
  World::Access(world_).record(pid, journal::kSystemSoundRegistered, {{"id", std::to_string(id)}});
  return id;
}

std::optional<AudioDeviceRecord> WorldAudio::device(std::uint32_t id) const {
  World::Access(world_).checkOnQueue();
  auto found = devices_.find(id);
  if (found == devices_.end()) return std::nullopt;
  // A copy, so changing it does not change the device.
  return found->second;
}

}  // namespace SimulatedDesktop
