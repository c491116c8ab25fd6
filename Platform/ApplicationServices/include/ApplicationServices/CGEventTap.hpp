#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "CoreFoundation/CFRunLoop.hpp"

namespace ApplicationServices {

// The tap a callback runs for (the platform's opaque proxy).
struct CGEventTapProxy {
  EventTapID tap = 0;
};

// A tap's callback: the event's type and the event; returns the event to
// pass on (the same, a changed or a new one) or nothing to delete it. The
// user information is the tap's own shared value, so a callback never
// reaches through an address that may have died.
using CGEventTapCallBack = std::function<CGEventRef(CGEventTapProxy proxy, CGEventType type, const CGEventRef& event,
                                                    const std::shared_ptr<void>& userInfo)>;

// An event tap: a port whose run-loop source delivers the tap's events to
// the callback on the thread of the run loop it is on. Shared; the event
// system reaches it only weakly, and it leaves the event system when it is
// invalidated or dies. Thread-safe.
class CGEventTap final : public CoreFoundation::CFMachPort, public std::enable_shared_from_this<CGEventTap> {
 public:
  CGEventTap(std::shared_ptr<const EventService> service, CGEventTapCallBack callback, std::shared_ptr<void> userInfo);
  ~CGEventTap() override;
  CGEventTap(const CGEventTap&) = delete;
  CGEventTap& operator=(const CGEventTap&) = delete;

  // Called once by `CGEventTapCreate` with the event system's number.
  void attach(EventTapID id);
  EventTapID id() const;
  const std::shared_ptr<const EventService>& service() const { return service_; }

  void invalidate() override;
  CoreFoundation::CFRunLoopSourceContext runLoopSourceContext() override;

  // Hands a delivery to the run loop the tap's source is on; without one
  // the event waits for nothing and the event system's time-out decides.
  void deliver(EventTapDelivery delivery);

 private:
  void dispatch(const EventTapDelivery& delivery);

  std::shared_ptr<const EventService> service_;
  CGEventTapCallBack callback_;
  std::shared_ptr<void> userInfo_;
  mutable std::mutex mutex_;
  EventTapID id_ = 0;                     // under mutex_
  CoreFoundation::CFRunLoopRef runLoop_;  // under mutex_
};
using CFMachPortRef = std::shared_ptr<CGEventTap>;

// Makes an event tap; nothing when the event system refuses it or none is
// installed.
CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback,
                               std::shared_ptr<void> userInfo);
void CGEventTapEnable(const CFMachPortRef& tap, bool enable);
bool CGEventTapIsEnabled(const CFMachPortRef& tap);

}  // namespace ApplicationServices
