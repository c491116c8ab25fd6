#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The settings pages' input-device requests, over the dictation manager's
// device operations on its actor. Neither sends "media.inputDevicesChanged".
namespace tolvane::MediaAndDictation {

// "media.getInputDevices": the devices dictation may record from, the one
// in use marked, with the flag and the priority order.
struct MediaGetInputDevicesHandler {
  struct Output {
    struct InputDevice {
      std::string id;
      std::string localizedName;
      bool isSelected = false;
      bool isConnected = false;
    };
    std::vector<InputDevice> inputDevices;
    bool useSystemDefaultInput = true;
    std::vector<std::string> inputDevicePriorityOrder;
  };
  static constexpr std::string_view method = "media.getInputDevices";
  static Async<Output> handle(IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(MediaGetInputDevicesHandler::Output::InputDevice, (),
                      (id, localizedName, isSelected, isConnected))
BOOST_DESCRIBE_STRUCT(MediaGetInputDevicesHandler::Output, (),
                      (inputDevices, useSystemDefaultInput, inputDevicePriorityOrder))

// "media.setInputDevice": merges a priority order, then sets the flag (or
// turns the default off when only a device is named).
struct MediaSetInputDeviceHandler {
  struct Input {
    std::optional<std::string> inputDeviceId;
    std::optional<bool> useSystemDefaultInput;
    std::optional<std::vector<std::string>> inputDevicePriorityOrder;
  };
  static constexpr std::string_view method = "media.setInputDevice";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(MediaSetInputDeviceHandler::Input, (),
                      (inputDeviceId, useSystemDefaultInput, inputDevicePriorityOrder))

// Puts the two device handlers into their slots.
RequestHandlerSlots& replaceInputDeviceHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::MediaAndDictation
