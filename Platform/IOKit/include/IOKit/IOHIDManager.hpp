#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "CoreFoundation/PropertyList.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "IOKit/IOKitLib.hpp"

namespace IOKit {

using IOReturn = kern_return_t;
using io_connect_t = std::uint32_t;  // NOLINT(readability-identifier-naming)
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2U);
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CDU);
inline constexpr IOReturn kIOReturnNotPermitted = static_cast<IOReturn>(0xE00002E2U);
inline constexpr IOReturn kIOReturnExclusiveAccess = static_cast<IOReturn>(0xE00002C5U);
// The HIDSystem's registry entry, its parameter connection and the Caps
// Lock selector of its modifier lock state.
inline constexpr const char* kIOHIDSystemEntry = "IOService:/IOResources/IOHIDSystem";
inline constexpr std::uint32_t kIOHIDParamConnectType = 1;
inline constexpr int kIOHIDCapsLockState = 1;

// The seam behind the HID manager and the HIDSystem: the simulated desktop
// answers from its world's keyboards; tests may install their own. Any
// thread; answers at once.
class HIDSystemService {
 public:
  virtual ~HIDSystemService() = default;
  // Whether this process may open a manager: success, not permitted
  // (without the Input Monitoring grant) or exclusive access.
  virtual IOReturn openManager() const = 0;
  // Every later element value of the keyboards (page, usage, integer
  // value), on any thread, until the returned handle goes.
  virtual std::shared_ptr<void> observeValues(
      std::function<void(std::uint32_t usagePage, std::uint32_t usage, std::int64_t integerValue)> handler) const = 0;
  virtual IOReturn setCapsLockState(bool on) const = 0;
  virtual std::optional<bool> capsLockState() const = 0;
};

// Installs the service later managers and connections use; none removes it.
void installHIDSystemService(std::shared_ptr<const HIDSystemService> service);

// One element value as a manager reports it.
struct IOHIDValue {
  std::uint32_t usagePage = 0;
  std::uint32_t usage = 0;
  std::int64_t integerValue = 0;
};
// The input-value callback: the context given, the result, the sender
// (unused here) and the value.
using IOHIDValueCallback = void (*)(void* context, IOReturn result, void* sender, const IOHIDValue* value);

// A HID manager: matching, scheduling, opening and its input-value
// callback. Owned by its creator (released when the last reference goes).
struct IOHIDManager;
using IOHIDManagerRef = std::shared_ptr<IOHIDManager>;

// NOLINTBEGIN(readability-identifier-naming)
IOHIDManagerRef IOHIDManagerCreate(CFAllocator allocator, IOOptionBits options);
void IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager,
                                   const std::optional<CoreFoundation::PropertyList::Dictionary>& matching);
// Schedules the manager's callbacks on a queue (the platform's run loop:
// the main queue for the main run loop), and ends that.
void IOHIDManagerScheduleWithRunLoop(const IOHIDManagerRef& manager, Dispatch::DispatchQueue queue);
void IOHIDManagerUnscheduleFromRunLoop(const IOHIDManagerRef& manager);
// Opens the manager: values reach its callback while it is open and
// scheduled. Not permitted without the Input Monitoring grant; exclusive
// access while another process holds the keyboards; bad argument without a
// manager or a service.
IOReturn IOHIDManagerOpen(const IOHIDManagerRef& manager, IOOptionBits options);
// Not open when it was not.
IOReturn IOHIDManagerClose(const IOHIDManagerRef& manager, IOOptionBits options);
// Sets (or, with none, removes) the input-value callback.
void IOHIDManagerRegisterInputValueCallback(const IOHIDManagerRef& manager, IOHIDValueCallback callback, void* context);

// The parameter connection of the HIDSystem service (`kIOHIDSystemEntry`,
// type 1): opened for this task, closed, and its Caps Lock lock state.
IOReturn IOServiceOpen(io_service_t service, mach_port_t owningTask, std::uint32_t type, io_connect_t* connect);
IOReturn IOServiceClose(io_connect_t connect);
IOReturn IOHIDSetModifierLockState(io_connect_t connect, int selector, bool state);
IOReturn IOHIDGetModifierLockState(io_connect_t connect, int selector, bool* state);
inline constexpr mach_port_t mach_task_self_ = 0;
// NOLINTEND(readability-identifier-naming)

}  // namespace IOKit
