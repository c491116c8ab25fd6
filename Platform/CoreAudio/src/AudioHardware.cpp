#include "CoreAudio/AudioHardware.hpp"

#include <cstring>
#include <mutex>
#include <utility>

#include "CoreAudio/AudioServices.hpp"
#include "Foundation/NoDestructor.hpp"

namespace CoreAudio {

namespace {

struct NoHardware final : AudioHardwareService {
  OSStatus getProperty(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t&) override {
    return kAudioHardwareNotRunningError;
  }
  OSStatus setProperty(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t) override {
    return kAudioHardwareNotRunningError;
  }
};

struct NoSystemSounds final : SystemSoundService {
  void playSystemSound(SystemSoundID) override {}
  OSStatus createSystemSoundID(const Foundation::URL&, SystemSoundID&) override {
    return kAudioServicesSystemSoundUnspecifiedError;
  }
};

// Never destroyed: a call on a pool thread at exit still finds a service.
// The lock is held only to copy or swap a pointer.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<AudioHardwareService> hardware = std::make_shared<NoHardware>();
  std::shared_ptr<SystemSoundService> sounds = std::make_shared<NoSystemSounds>();
};

Installed& installed() {
  static Foundation::NoDestructor<Installed> state;
  return *state;
}

std::shared_ptr<AudioHardwareService> hardware() {
  // The returned copy is made before the lock is released.
  std::lock_guard lock(installed().mutex);
  return installed().hardware;
}

std::shared_ptr<SystemSoundService> sounds() {
  std::lock_guard lock(installed().mutex);
  return installed().sounds;
}

}  // namespace

void installAudioHardwareService(std::shared_ptr<AudioHardwareService> service) {
  if (!service) service = std::make_shared<NoHardware>();
  std::lock_guard lock(installed().mutex);
  // After the swap the parameter holds the old service, which is let go once the lock is released,
  // so its destructor never runs under the mutex.
  installed().hardware.swap(service);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    std::uint32_t /*qualifierSize*/, const void* /*qualifier*/,
                                    std::uint32_t* ioDataSize, void* outData) {
  if (!address || !ioDataSize || !outData) return kAudioHardwareIllegalOperationError;
  // The match is exact: a size of 8 is refused although the value would fit.
  if (*ioDataSize != sizeof(std::uint32_t)) return kAudioHardwareBadPropertySizeError;
  std::uint32_t bits = 0;
  auto status = hardware()->getProperty(object, *address, bits);
  // Bytes are copied without conversion, so a float volume of 0.5 arrives as 0x3F000000. On
  // failure the caller's buffer stays untouched.
  if (status == kAudioHardwareNoError) std::memcpy(outData, &bits, sizeof bits);
  return status;
}

OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    std::uint32_t /*qualifierSize*/, const void* /*qualifier*/,
                                    std::uint32_t inDataSize, const void* inData) {
  if (!address || !inData) return kAudioHardwareIllegalOperationError;
  if (inDataSize != sizeof(std::uint32_t)) return kAudioHardwareBadPropertySizeError;
  std::uint32_t bits = 0;
  // Takes the bits as they are: a float 1.0 becomes 0x3F800000, where a cast would give 1.
  std::memcpy(&bits, inData, sizeof bits);
  return hardware()->setProperty(object, *address, bits);
}

void installSystemSoundService(std::shared_ptr<SystemSoundService> service) {
  if (!service) service = std::make_shared<NoSystemSounds>();
  std::lock_guard lock(installed().mutex);
  installed().sounds.swap(service);
}

void AudioServicesPlaySystemSound(SystemSoundID sound) { sounds()->playSystemSound(sound); }

OSStatus AudioServicesCreateSystemSoundID(const Foundation::URL& file, SystemSoundID* outSound) {
  if (!outSound) return kAudioServicesSystemSoundUnspecifiedError;
  // A local takes the identifier, so `outSound` keeps its value when the service fails, even if
  // the service wrote one first.
  SystemSoundID sound = 0;
  auto status = sounds()->createSystemSoundID(file, sound);
  if (status == kAudioServicesNoError) *outSound = sound;
  return status;
}

}  // namespace CoreAudio
