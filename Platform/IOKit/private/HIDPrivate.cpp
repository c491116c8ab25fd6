// The event system's four private functions, as a library exports them:
// each forwards to the table the platform layer connected (nothing is done
// before it did). Exported by name only; the system finds them at run time.

#include "HIDPrivate.h"

#include <atomic>

namespace {

std::atomic<const TolvaneIOKitHIDPrivateTable*>& connectedTable() {
  // Trivially destructible; reachable until the process ends.
  static std::atomic<const TolvaneIOKitHIDPrivateTable*> table{nullptr};
  return table;
}

}  // namespace

extern "C" {

// The platform's own name. NOLINTNEXTLINE(readability-identifier-naming)
TOLVANE_HID_PRIVATE_EXPORT void TolvaneIOKitHIDPrivateConnect(const TolvaneIOKitHIDPrivateTable* table) {
  connectedTable().store(table);
}

// The platform's own name. NOLINTNEXTLINE(readability-identifier-naming)
TOLVANE_HID_PRIVATE_EXPORT void IOHIDEventSystemClientScheduleWithDispatchQueue(
    const IOKit::IOHIDEventSystemClient* client, Dispatch::DispatchQueue* queue) {
  if (const auto* table = connectedTable().load()) table->schedule(client, queue);
}

// The platform's own name. NOLINTNEXTLINE(readability-identifier-naming)
TOLVANE_HID_PRIVATE_EXPORT void IOHIDEventSystemClientUnscheduleFromDispatchQueue(
    const IOKit::IOHIDEventSystemClient* client, Dispatch::DispatchQueue* queue) {
  if (const auto* table = connectedTable().load()) table->unschedule(client, queue);
}

// The platform's own name. NOLINTNEXTLINE(readability-identifier-naming)
TOLVANE_HID_PRIVATE_EXPORT void IOHIDEventSystemClientRegisterDeviceMatchingCallback(
    const IOKit::IOHIDEventSystemClient* client, TolvaneIOKitHIDServiceCallback callback, void* target, void* refcon) {
  if (const auto* table = connectedTable().load()) table->registerDeviceMatching(client, callback, target, refcon);
}

// The platform's own name. NOLINTNEXTLINE(readability-identifier-naming)
TOLVANE_HID_PRIVATE_EXPORT void IOHIDServiceClientRegisterRemovalCallback(const IOKit::IOHIDServiceClient* service,
                                                                          TolvaneIOKitHIDServiceCallback callback,
                                                                          void* target, void* refcon) {
  if (const auto* table = connectedTable().load()) table->registerRemoval(service, callback, target, refcon);
}

}  // extern "C"
