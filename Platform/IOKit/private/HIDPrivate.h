#pragma once

// The boundary of the private functions' library: the platform layer's
// types by pointer only, and the table it connects.

#define TOLVANE_HID_PRIVATE_EXPORT __attribute__((visibility("default")))

namespace IOKit {
struct IOHIDEventSystemClient;
struct IOHIDServiceClient;
}  // namespace IOKit
namespace Dispatch {
class DispatchQueue;
}  // namespace Dispatch

using TolvaneIOKitHIDServiceCallback = void (*)(void* target, void* refcon, const IOKit::IOHIDServiceClient* service);

struct TolvaneIOKitHIDPrivateTable {
  void (*schedule)(const IOKit::IOHIDEventSystemClient* client, Dispatch::DispatchQueue* queue);
  void (*unschedule)(const IOKit::IOHIDEventSystemClient* client, Dispatch::DispatchQueue* queue);
  void (*registerDeviceMatching)(const IOKit::IOHIDEventSystemClient* client, TolvaneIOKitHIDServiceCallback callback,
                                 void* target, void* refcon);
  void (*registerRemoval)(const IOKit::IOHIDServiceClient* service, TolvaneIOKitHIDServiceCallback callback,
                          void* target, void* refcon);
};

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" TOLVANE_HID_PRIVATE_EXPORT void TolvaneIOKitHIDPrivateConnect(const TolvaneIOKitHIDPrivateTable* table);
