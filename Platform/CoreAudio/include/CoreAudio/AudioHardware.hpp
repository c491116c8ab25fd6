#pragma once

#include <cstdint>
#include <memory>

namespace CoreAudio {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;

// A four-character code as the platform sends it ('dOut').
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector = 0;
  AudioObjectPropertyScope mScope = 0;
  AudioObjectPropertyElement mElement = 0;
  bool operator==(const AudioObjectPropertyAddress&) const = default;
};

// The platform's names.
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCharCode("dOut");
inline constexpr AudioObjectPropertySelector kAudioHardwareServiceDeviceProperty_VirtualMainVolume =
    fourCharCode("vmvc");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyMute = fourCharCode("mute");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr AudioObjectPropertyScope kAudioDevicePropertyScopeOutput = fourCharCode("outp");
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(fourCharCode("stop"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(fourCharCode("nope"));
// NOLINTEND(readability-identifier-naming)

// The seam behind the property calls: every property the system reads or
// writes is four bytes (a device identifier, a 32-bit float volume, a mute
// flag), carried as their bits. Thread-safe; calls are synchronous. The
// simulated desktop answers from its world; with none installed there is
// no audio hardware and every call fails with `kAudioHardwareNotRunningError`.
class AudioHardwareService {
 public:
  virtual ~AudioHardwareService() = default;
  // Reads the property; `bits` is set only when the status is 0.
  virtual OSStatus getProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               std::uint32_t& bits) = 0;
  virtual OSStatus setProperty(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t bits) = 0;
};

// Swapped under a lock; any thread. Installing nothing removes the hardware.
void installAudioHardwareService(std::shared_ptr<AudioHardwareService> service);

// NOLINTBEGIN(readability-identifier-naming): the platform's names.
// The platform's property calls (no qualifiers). `ioDataSize` must be 4 for
// the properties above (else `kAudioHardwareBadPropertySizeError`); a read
// sets it to the size written.
OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    std::uint32_t qualifierSize, const void* qualifier, std::uint32_t* ioDataSize,
                                    void* outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    std::uint32_t qualifierSize, const void* qualifier, std::uint32_t inDataSize,
                                    const void* inData);
// NOLINTEND(readability-identifier-naming)

}  // namespace CoreAudio
