#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/CGSSymbolicHotKey.hpp"

namespace ApplicationServices {

// One event tap of the system as the window server lists it.
struct CGEventTapInformation {
  std::uint32_t eventTapID = 0;
  CGEventTapLocation tapPoint = kCGHIDEventTap;
  CGEventTapOptions options = kCGEventTapOptionDefault;
  CGEventMask eventsOfInterest = 0;
  pid_t tappingProcess = 0;
  pid_t processBeingTapped = 0;
  bool enabled = false;
  float minUsecLatency = 0;
  float avgUsecLatency = 0;
  float maxUsecLatency = 0;
};

// The seam under the tap list: the window server's every tap, of every
// process. The simulated desktop answers from its world. Any thread.
class EventTapListService {
 public:
  virtual ~EventTapListService() = default;
  // The taps now, or nothing when the window server cannot list them.
  virtual std::optional<std::vector<CGEventTapInformation>> eventTaps() const = 0;
};

// Installs the service the call uses (swapped under a lock; never destroyed).
void installEventTapListService(std::shared_ptr<const EventTapListService> service);

// The platform's call: with no list, the count of taps in `eventTapCount`;
// with one, up to `maxNumberOfTaps` records and the count filled. Fails
// (`kCGErrorFailure`) without a service or when the list cannot be read,
// and for a missing count (`kCGErrorIllegalArgument`).
// NOLINTNEXTLINE(readability-identifier-naming)
CGError CGGetEventTapList(std::uint32_t maxNumberOfTaps, CGEventTapInformation* tapList, std::uint32_t* eventTapCount);

}  // namespace ApplicationServices
