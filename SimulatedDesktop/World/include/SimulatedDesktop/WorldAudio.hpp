#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SimulatedDesktop {

class World;

// An output device of the world.
struct AudioDeviceRecord {
  std::uint32_t id = 0;
  std::string name = {};
  float volume = 0.5F;
  // The mute property as stored (any non-zero value is muted).
  std::uint32_t mute = 0;
  bool operator==(const AudioDeviceRecord&) const = default;
};

enum class AudioPropertyOperation { read, write };

// A sound some process played: a named system sound, a sound file's bytes
// (by length), or an audio-services system sound.
struct PlayedSound {
  pid_t pid = 0;
  std::optional<std::string> name = {};
  std::optional<std::size_t> fileLength = {};
  std::optional<std::uint32_t> systemSound = {};
  bool operator==(const PlayedSound&) const = default;
};

// The world's audio: output devices with their volume and mute, the
// default output device, scripted failures and readings of the property
// calls, the named system sounds and the sounds played (journaled
// "soundPlayed" with the name or the file's length, "systemSoundPlayed" and
// "systemSoundRegistered" with the identifier; the beep is the window
// server's "beep"). No sound card is needed: nothing is heard. Part of the
// `World`, on its queue (checked); reached through `World::audio`. Made
// with one output device ("Simulated Speakers", volume 0.5, not muted) as
// the default, and the fourteen system alert sounds.
class WorldAudio {
 public:
  // The first identifier an output device gets.
  static constexpr std::uint32_t kFirstDeviceID = 40;

  explicit WorldAudio(World& world);
  WorldAudio(const WorldAudio&) = delete;
  WorldAudio& operator=(const WorldAudio&) = delete;

  // --- Controls -------------------------------------------------------------

  // Adds an output device; returns its identifier.
  std::uint32_t addOutputDevice(std::string name, float volume = 0.5F, std::uint32_t mute = 0);
  // Removes a device (the default output is then none when it was that one).
  void removeDevice(std::uint32_t id);
  void setDefaultOutputDevice(std::optional<std::uint32_t> id);
  // The next `operation` of the property `selector` fails with `status`
  // (queued: one call per entry), whatever object it names.
  void failNext(AudioPropertyOperation operation, std::uint32_t selector, std::int32_t status);
  // The next reads of the default output's volume give these raw values
  // (not-a-number and infinities included), then the stored volume again.
  void scriptVolumeReadings(std::vector<float> readings);
  // Adds a named sound the system has.
  void addNamedSound(std::string name);

  // --- What the platform calls ------------------------------------------------

  // The property calls: `bits` are the four bytes of the value (a device
  // identifier, the float volume's bits, the mute flag). A device that is
  // gone is `kAudioHardwareBadObjectError`, a property the object lacks
  // `kAudioHardwareUnknownPropertyError`. A written volume is stored as
  // given (the caller clamps); a write is journaled ("audioPropertySet"
  // with the selector's four characters), never the value.
  std::int32_t readProperty(pid_t pid, std::uint32_t object, std::uint32_t selector, std::uint32_t scope,
                            std::uint32_t element, std::uint32_t& bits);
  std::int32_t writeProperty(pid_t pid, std::uint32_t object, std::uint32_t selector, std::uint32_t scope,
                             std::uint32_t element, std::uint32_t bits);

  bool hasNamedSound(const std::string& name) const;
  void playSound(pid_t pid, std::optional<std::string> name, std::size_t fileLength);
  void playSystemSound(pid_t pid, std::uint32_t sound);
  // Registers a sound file; returns its new identifier (from 4096 up).
  std::uint32_t registerSystemSound(pid_t pid, const std::string& path);

  // --- State ------------------------------------------------------------------

  std::optional<std::uint32_t> defaultOutputDevice() const { return defaultOutput_; }
  std::optional<AudioDeviceRecord> device(std::uint32_t id) const;
  // The first-added output device of that name, if the world has one.
  std::optional<std::uint32_t> outputDeviceNamed(const std::string& name) const;
  const std::vector<PlayedSound>& playedSounds() const { return played_; }
  // The registered sound files by identifier.
  const std::map<std::uint32_t, std::string>& systemSoundFiles() const { return soundFiles_; }

 private:
  std::optional<std::int32_t> scriptedFailure(AudioPropertyOperation operation, std::uint32_t selector);

  World& world_;
  // Everything below: on the world's queue.
  std::map<std::uint32_t, AudioDeviceRecord> devices_;
  std::optional<std::uint32_t> defaultOutput_;
  std::uint32_t nextDevice_ = kFirstDeviceID;
  std::map<std::pair<AudioPropertyOperation, std::uint32_t>, std::deque<std::int32_t>> failures_;
  std::deque<float> volumeReadings_;
  std::set<std::string> namedSounds_;
  std::vector<PlayedSound> played_;
  std::map<std::uint32_t, std::string> soundFiles_;
  std::uint32_t nextSystemSound_ = 4096;
};

}  // namespace SimulatedDesktop
