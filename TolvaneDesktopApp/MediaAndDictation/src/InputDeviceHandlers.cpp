/*
 * Answers IPC requests that read or change the audio input choice by passing them to the dictation
 * manager. Each manager call is awaited before the next begins, so the changes of one request
 * apply in order. The handlers keep no state of their own.
 */
#include "TolvaneDesktopApp/MediaAndDictation/InputDeviceHandlers.hpp"

#include <utility>

#include "TolvaneDesktopApp/MediaAndDictation/DictationHandlers.hpp"

namespace tolvane::MediaAndDictation {

Async<MediaGetInputDevicesHandler::Output> MediaGetInputDevicesHandler::handle(IPCComponent /*source*/) {
  auto manager = dictationManager();
  auto state = co_await manager->inputDevicesState();
  Output output;
  output.inputDevices.reserve(state.inputDevices.size());
  // Taken by non-const reference so that the strings can be moved out; state is a local value and
  // is not used afterwards.
  for (auto& device : state.inputDevices)
    output.inputDevices.push_back(Output::InputDevice{std::move(device.id), std::move(device.localizedName),
                                                      device.isSelected, device.isConnected});
  output.useSystemDefaultInput = state.useSystemDefaultInput;
  output.inputDevicePriorityOrder = std::move(state.inputDevicePriorityOrder);
  co_return output;
}

// Absent fields leave their setting alone. The priority order is set first, so it is already in
// place when the system default is switched off.
Async<void> MediaSetInputDeviceHandler::handle(Input input, IPCComponent /*source*/) {
  auto manager = dictationManager();
  if (input.inputDevicePriorityOrder)
    co_await manager->setInputDevicePriorityOrder(std::move(*input.inputDevicePriorityOrder));
  // An explicit flag wins over a device id: true together with an id still selects the system
  // default.
  if (input.useSystemDefaultInput) {
    co_await manager->setUseSystemDefaultInput(*input.useSystemDefaultInput);
  } else if (input.inputDeviceId) {
    // Only its presence counts: the order decides which device is used.
    co_await manager->setUseSystemDefaultInput(false);
  }
}

RequestHandlerSlots& replaceInputDeviceHandlers(RequestHandlerSlots& slots) {
  return slots.replace<MediaGetInputDevicesHandler>().replace<MediaSetInputDeviceHandler>();
}

}  // namespace tolvane::MediaAndDictation
