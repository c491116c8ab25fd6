#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ApplicationServices/CGEvent.hpp"

namespace ApplicationServices {

// The number the event service gives a tap it made.
using EventTapID = std::uint64_t;

// What a tap is handed: an event and the sequence its verdict must name.
// Sequence 0 is a notification (the tap-disabled types), which wants none.
struct EventTapDelivery {
  std::uint64_t sequence = 0;
  CGEvent event;
};

// The seam between the event calls (taps, posting, key state) and the
// event system. The simulated desktop implements it over its world. Every
// call may come from any thread but the event system's own; `deliver`
// functions are called on the event system's thread and must not block.
class EventService {
 public:
  virtual ~EventService() = default;

  // Makes a tap of this process; nothing when the system refuses one (an
  // active tap of a process without the accessibility trust). Taps start
  // enabled.
  virtual std::optional<EventTapID> createTap(CGEventTapLocation location, CGEventTapPlacement placement,
                                              CGEventTapOptions options, CGEventMask mask,
                                              std::function<void(EventTapDelivery)> deliver) const = 0;
  virtual void enableTap(EventTapID tap, bool enable) const = 0;
  virtual bool isTapEnabled(EventTapID tap) const = 0;
  virtual void releaseTap(EventTapID tap) const = 0;
  // The tap's verdict on the event of `sequence`: the event to pass on, or
  // nothing to delete it.
  virtual void answerTap(EventTapID tap, std::uint64_t sequence, std::optional<CGEvent> verdict) const = 0;

  virtual void post(CGEventTapLocation location, const CGEvent& event) const = 0;
  virtual void postToPid(pid_t pid, const CGEvent& event) const = 0;
  virtual bool keyState(CGEventSourceStateID state, CGKeyCode key) const = 0;
  // The cursor's location, and its move without a mouse event (whether the
  // event system took it); global display coordinates.
  virtual Foundation::CGPoint cursorLocation() const = 0;
  virtual bool warpCursor(Foundation::CGPoint location) const = 0;
};

// Installs the event service the calls use (swapped atomically; the old
// one lives on while a caller holds it).
void installEventService(std::shared_ptr<const EventService> service);
std::shared_ptr<const EventService> installedEventService();

}  // namespace ApplicationServices
