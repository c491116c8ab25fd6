#include <cmath>
#include <string>

#include "CoreAudio/AudioHardware.hpp"
#include "TolvaneKit/Values/Clamp.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Audio/Audio.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane::Audio {

namespace {

using namespace CoreAudio;

// The member's place in the errors: this file and the member's name.
Log::SourceCodeLocation at(std::string_view member, std::uint64_t line) {
  return Log::SourceCodeLocation{Log::FileID("TolvaneMacOSUtils/Audio+Volume"), member, line, 0};
}

constexpr AudioObjectPropertyAddress kVolume{kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
                                             kAudioDevicePropertyScopeOutput, kAudioObjectPropertyElementMain};
constexpr AudioObjectPropertyAddress kMute{kAudioDevicePropertyMute, kAudioDevicePropertyScopeOutput,
                                           kAudioObjectPropertyElementMain};

[[noreturn]] void failAudio(OSStatus status, const char* reason, std::string_view member, std::uint64_t line) {
  throw OSError(status, reason, std::nullopt, nullptr, Foundation::Date::now(), at(member, line));
}

// The platform's status for a parameter that is not valid.
constexpr OSStatus kParameterError = -50;

// A float's text as the platform writes it: "nan", "inf", "-inf".
std::string floatText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return std::to_string(value);
}

}  // namespace

float Device::volume() const {
  float value = 0;
  std::uint32_t size = sizeof value;
  auto address = kVolume;
  auto status = AudioObjectGetPropertyData(id, &address, 0, nullptr, &size, &value);
  if (status != 0) failAudio(status, "Unable to retrieve volume from audio output", "volume", __LINE__);
  if (!std::isfinite(value)) {
    throw CommonError<Log::Domains::DesktopUtils>(Log::Domains::DesktopUtils{},
                                                  "Retrieve volume error wasn't a finite value", std::nullopt,
                                                  Log::Message("Value: " + floatText(value)), std::nullopt, nullptr, {},
                                                  Foundation::Date::now(), at("volume", __LINE__));
  }
  return value;
}

void Device::volume(float value) const {
  // Not a number has no place in 0…1 and would leave the device with a
  // volume no later read accepts: refused before Core Audio is called.
  if (std::isnan(value)) failAudio(kParameterError, "Unable to set volume from audio output", "volume(_:)", __LINE__);
  float clamped = Clamp<float>(value, ClosedRange<float>(0.0F, 1.0F)).wrappedValue();
  auto address = kVolume;
  auto status = AudioObjectSetPropertyData(id, &address, 0, nullptr, sizeof clamped, &clamped);
  if (status != 0) failAudio(status, "Unable to set volume from audio output", "volume(_:)", __LINE__);
}

bool Device::isMuted() const {
  std::uint32_t value = 0;
  std::uint32_t size = sizeof value;
  auto address = kMute;
  auto status = AudioObjectGetPropertyData(id, &address, 0, nullptr, &size, &value);
  if (status != 0) failAudio(status, "Unable to retrieve mute state from audio output", "isMuted", __LINE__);
  return value != 0;
}

void Device::mute(bool muted) const {
  std::uint32_t value = muted ? 1 : 0;
  auto address = kMute;
  auto status = AudioObjectSetPropertyData(id, &address, 0, nullptr, sizeof value, &value);
  if (status != 0) failAudio(status, "Unable to set mute state from audio output", "mute(_:)", __LINE__);
}

}  // namespace tolvane::Audio
