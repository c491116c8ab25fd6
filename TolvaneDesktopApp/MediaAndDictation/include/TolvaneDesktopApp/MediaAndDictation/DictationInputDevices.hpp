#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/MediaAndDictation/DictationCapture.hpp"

// The records and rules of the dictation input-device choice. The rules are
// plain functions of the devices and the settings; the dictation manager
// holds the settings and calls them on its actor.
namespace tolvane::MediaAndDictation {

// One device as listed for the pages (and, in a snapshot, as compared).
struct DictationInputDevice {
  std::string id;
  std::string localizedName;
  bool isSelected = false;
  bool isConnected = false;
  bool operator==(const DictationInputDevice&) const = default;
};

// The visible device state: the devices sorted by identifier, the flag and
// the priority order.
struct InputDevicesStateSnapshot {
  std::vector<DictationInputDevice> inputDevices;
  bool useSystemDefaultInput = true;
  std::vector<std::string> inputDevicePriorityOrder;
  bool operator==(const InputDevicesStateSnapshot&) const = default;
};

// The three stored settings.
struct InputDeviceSettings {
  bool useSystemDefaultInput = true;
  std::optional<std::string> selectedInputDeviceId;
  std::vector<std::string> inputDevicePriorityOrder;
};

// The device choice as logged.
struct InputDeviceLoggingContext {
  std::int64_t availableDeviceCount = 0;
  bool useSystemDefaultInput = true;
  std::optional<std::string> configuredSelectedDeviceId;
  std::optional<std::string> configuredSelectedDeviceName;
  std::optional<std::string> resolvedDeviceId;
  std::optional<std::string> resolvedDeviceName;
  std::optional<std::string> systemDefaultDeviceId;
  std::optional<std::string> systemDefaultDeviceName;
  std::string selectionReason;
  bool operator==(const InputDeviceLoggingContext&) const = default;
};

// The plain user-default keys of the settings.
inline constexpr const char* kUseSystemDefaultInputKey = "TolvaneDictationUseSystemDefaultInput";
inline constexpr const char* kSelectedInputDeviceIDKey = "TolvaneDictationSelectedInputDeviceID";
inline constexpr const char* kInputDevicePriorityOrderKey = "TolvaneDictationInputDevicePriorityOrder";

// The devices dictation may use: discovery order, without the system's
// aggregate devices, and without the internal microphone while the lid is
// closed.
std::vector<CaptureDevice> availableInputDevices(DictationCaptureSystem& system);

// The first connected device of the order; else the first connected
// device; else the first device; none without devices.
std::optional<std::string> preferredInputDeviceId(const std::vector<CaptureDevice>& devices,
                                                  const std::vector<std::string>& order);

// The system default when it is among `deviceIds`, else the first device.
std::optional<std::string> fallbackInputDeviceId(const std::vector<CaptureDevice>& devices,
                                                 const std::vector<std::string>& deviceIds,
                                                 const std::optional<CaptureDevice>& systemDefault);

// How the device was chosen, for the logs.
InputDeviceLoggingContext inputDeviceLoggingContext(const std::vector<CaptureDevice>& devices,
                                                    const InputDeviceSettings& settings,
                                                    const std::optional<std::string>& configuredDeviceId,
                                                    const std::optional<CaptureDevice>& systemDefault);

// The devices as listed, with `selectedId` marked; in enumeration order.
std::vector<DictationInputDevice> listedInputDevices(const std::vector<CaptureDevice>& devices,
                                                     const std::optional<std::string>& selectedId);

}  // namespace tolvane::MediaAndDictation
