/*
 * Lists the usable microphones, picks one and explains the pick for the log. The filtered list
 * keeps discovery order, and that order matters because its first device is the last resort of the
 * selection functions. Selection works on the arguments alone and keeps no state. The logging
 * context does not receive a choice made elsewhere; it works one out itself from the same list and
 * settings.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationInputDevices.hpp"

#include <algorithm>
#include <set>

namespace tolvane::MediaAndDictation {

namespace {

// The result points into the caller's vector and is valid only while that vector is alive and
// unchanged. With duplicate IDs the first device wins.
const CaptureDevice* deviceWithId(const std::vector<CaptureDevice>& devices, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto found = std::find_if(devices.begin(), devices.end(), [&id](const auto& d) { return d.uniqueID == *id; });
  return found == devices.end() ? nullptr : &*found;
}

}  // namespace

std::vector<CaptureDevice> availableInputDevices(DictationCaptureSystem& system) {
  // Read once, so that the whole list is filtered by one lid state.
  const bool lidClosed = system.isClamshellClosed();
  std::vector<CaptureDevice> result;
  for (auto& device : system.discoverDevices()) {
    // Searching backwards from position 0 matches a prefix only; a name holding this text further
    // on is kept.
    if (device.localizedName.rfind("CADefaultDeviceAggregate-", 0) == 0) continue;
    if (lidClosed && system.isBuiltInInternalMicrophone(device.uniqueID)) continue;
    result.push_back(std::move(device));
  }
  return result;
}

// With order A, B and only B and C connected, B is chosen; with neither A nor B connected, the
// first connected device in the list. If nothing is connected, the first listed device is returned
// all the same, so the result does not guarantee a connection.
std::optional<std::string> preferredInputDeviceId(const std::vector<CaptureDevice>& devices,
                                                  const std::vector<std::string>& order) {
  std::set<std::string> connected;
  for (const auto& device : devices)
    if (device.isConnected) connected.insert(device.uniqueID);
  for (const auto& id : order)
    if (connected.contains(id)) return id;
  if (devices.empty()) return std::nullopt;
  for (const auto& device : devices)
    if (device.isConnected) return device.uniqueID;
  return devices.front().uniqueID;
}

std::optional<std::string> fallbackInputDeviceId(const std::vector<CaptureDevice>& devices,
                                                 const std::vector<std::string>& deviceIds,
                                                 const std::optional<CaptureDevice>& systemDefault) {
  // The system default counts only if its ID is among `deviceIds`; otherwise the first of
  // `devices` is taken, and an empty list gives no ID.
  if (systemDefault && std::find(deviceIds.begin(), deviceIds.end(), systemDefault->uniqueID) != deviceIds.end())
    return systemDefault->uniqueID;
  if (devices.empty()) return std::nullopt;
  return devices.front().uniqueID;
}

InputDeviceLoggingContext inputDeviceLoggingContext(const std::vector<CaptureDevice>& devices,
                                                    const InputDeviceSettings& settings,
                                                    const std::optional<std::string>& configuredDeviceId,
                                                    const std::optional<CaptureDevice>& systemDefault) {
  // An ID passed in overrides the one selected in the settings.
  const auto configuredId = configuredDeviceId ? configuredDeviceId : settings.selectedInputDeviceId;
  const auto* configured = deviceWithId(devices, configuredId);
  // The default can be missing from the list, for example a built-in microphone filtered out while
  // the lid is closed.
  const bool defaultEnumerated = systemDefault && deviceWithId(devices, systemDefault->uniqueID) != nullptr;

  const CaptureDevice* resolved = nullptr;
  std::string reason;
  if (settings.useSystemDefaultInput) {
    if (defaultEnumerated) {
      resolved = deviceWithId(devices, systemDefault->uniqueID);
      reason = "system_default";
    } else {
      // With an empty list nothing is resolved, yet the reason is still this fallback.
      resolved = devices.empty() ? nullptr : &devices.front();
      reason = "system_default_fallback_first_available";
    }
  } else {
    const auto candidate = preferredInputDeviceId(devices, settings.inputDevicePriorityOrder);
    if (const auto* preferred = deviceWithId(devices, candidate)) {
      resolved = preferred;
      if (!configuredId) {
        reason = "highest_priority_connected_device";
      } else {
        // With A configured and order A, B, a disconnected A makes B the candidate, and the reason
        // becomes the connected-device fallback.
        reason = *configuredId == *candidate ? "preferred_device" : "preferred_device_fallback_connected_device";
      }
    } else if (defaultEnumerated) {
      resolved = deviceWithId(devices, systemDefault->uniqueID);
      reason = "preferred_device_fallback_system_default";
    } else if (!devices.empty()) {
      resolved = &devices.front();
      reason = "preferred_device_fallback_first_available";
    } else {
      reason = "no_available_device";
    }
  }

  InputDeviceLoggingContext context;
  context.availableDeviceCount = static_cast<std::int64_t>(devices.size());
  context.useSystemDefaultInput = settings.useSystemDefaultInput;
  // The ID is logged even if no listed device has it; the name is then absent, which shows that
  // the configured device was not found.
  context.configuredSelectedDeviceId = configuredId;
  if (configured != nullptr) context.configuredSelectedDeviceName = configured->localizedName;
  if (resolved != nullptr) {
    context.resolvedDeviceId = resolved->uniqueID;
    context.resolvedDeviceName = resolved->localizedName;
  }
  // Taken from the argument, so a default that was filtered out of the list still appears in the
  // log.
  if (systemDefault) {
    context.systemDefaultDeviceId = systemDefault->uniqueID;
    context.systemDefaultDeviceName = systemDefault->localizedName;
  }
  context.selectionReason = std::move(reason);
  return context;
}

// Disconnected devices are listed too, with their flag. If the selected ID is absent or matches no
// device, none is marked as selected.
std::vector<DictationInputDevice> listedInputDevices(const std::vector<CaptureDevice>& devices,
                                                     const std::optional<std::string>& selectedId) {
  std::vector<DictationInputDevice> listed;
  listed.reserve(devices.size());
  for (const auto& device : devices)
    listed.push_back(DictationInputDevice{device.uniqueID, device.localizedName,
                                          selectedId && *selectedId == device.uniqueID, device.isConnected});
  return listed;
}

}  // namespace tolvane::MediaAndDictation
