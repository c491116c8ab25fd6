#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "IOKit/IOHIDEventSystemClient.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane::HID {

// The one HID event system client of the Hyper key: which keyboards are
// connected and disconnected, by location ID. Its callbacks come on the
// serial queue "hid.system.client.events" and move to the main actor. Four
// private functions of the event system are looked up by name once; one
// that is missing silently disables what it serves. Static members only;
// main actor (the state has no lock).
class SystemClient {
 public:
  SystemClient() = delete;

  // A keyboard connected: its device and its service.
  struct DeviceMatch {
    Device device;
    IOKit::IOHIDServiceClientRef service;
  };

  // The open client, created (and scheduled on the queue) when none is.
  static IOKit::IOHIDEventSystemClientRef useOrOpenHIDSystemClient();
  // Ends the client, forgetting the keyboards it knew.
  static void closeHIDSystemClient();
  // New, independent streams (unbounded; subscribed and ended in main-actor
  // tasks of their own): keyboards connected from now on, and keyboards
  // disconnected (also those present at the first subscription). The last
  // stream's end closes the client.
  static AsyncStream<DeviceMatch> deviceMatching();
  static AsyncStream<Device> deviceRemoval();

  // For tests: which private functions the lookup finds (all when none is
  // given; also forgets what was looked up), and the bookkeeping.
  static void setPrivateFunctionFilterForTesting(std::function<bool(std::string_view name)> available);
  static bool isOpen();
  static std::size_t subscriptionCount();
  static std::size_t knownRegistryIDCount();
};

}  // namespace tolvane::HID
