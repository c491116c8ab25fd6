#pragma once

#include <cstdint>
#include <memory>

#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/CGSSpaces.hpp"
#include "ApplicationServices/CGSSymbolicHotKey.hpp"

namespace ApplicationServices {

// The port on which a private connection's events arrive. Here it is a
// descriptor that turns readable while events wait (a read source watches
// it); the connection keeps it open for its own life.
using CGSEventPort = int;

// The seam behind the private gesture calls: the window server's own
// connections, the event masks set on each and the events queued for
// them. The simulated desktop answers from its world. Any thread but the
// world's; answers at once.
class GestureEventService {
 public:
  virtual ~GestureEventService() = default;
  // Opens a connection of its own; a failure is the window server's code.
  virtual CGError newConnection(CGSConnectionID& connection) = 0;
  // The connection's event port (kept open by the service).
  virtual CGError eventPort(CGSConnectionID connection, CGSEventPort& port) = 0;
  virtual CGError setBackgroundEventMask(CGSConnectionID connection, std::uint32_t mask) = 0;
  virtual CGError setGestureEventSubmask(CGSConnectionID connection, std::uint32_t submask) = 0;
  // Takes the connection's next queued event; none when the queue is empty
  // (the port is then no longer readable).
  virtual CGEventRef nextEvent(CGSConnectionID connection) = 0;
};

// Installs the service the calls ask (an empty pointer removes it);
// swapped atomically, never destroyed while a reader holds it.
void installGestureEventService(std::shared_ptr<GestureEventService> service);
std::shared_ptr<GestureEventService> installedGestureEventService();

// The private calls, by the platform's names. Without a service there is
// no window server: every call fails with `kCGErrorFailure` and no event
// comes. The out arguments are written only on success.
CGError CGSNewConnection(const void* attributes, CGSConnectionID* connection);
CGError CGSGetEventPort(CGSConnectionID connection, CGSEventPort* port);
CGError CGSSetBackgroundEventMask(CGSConnectionID connection, std::uint32_t mask);
CGError CGSSetGestureEventSubmask(CGSConnectionID connection, std::uint32_t submask);
CGEventRef CGEventCreateNextEvent(CGSConnectionID connection);

// The window server's numbers for the trackpad's gesture events.
// The event type of a gesture event.
inline constexpr auto kCGSEventGesture = static_cast<CGEventType>(30);
// Integer: the kind of HID event the gesture is (23 a dock swipe).
inline constexpr auto kCGSEventGestureHIDType = static_cast<CGEventField>(110);
inline constexpr std::int64_t kCGSGestureHIDTypeDockSwipe = 23;
// Integer: the swipe's motion (its low 16 bits; 3 the Spotlight swipe).
inline constexpr auto kCGSEventGestureSwipeMotion = static_cast<CGEventField>(123);
// Floating point: the swipe's progress; its sign is the direction.
inline constexpr auto kCGSEventGestureSwipeProgress = static_cast<CGEventField>(124);
// Integer: the gesture's phase bits.
inline constexpr auto kCGSEventGesturePhase = static_cast<CGEventField>(132);
inline constexpr std::int64_t kCGSGesturePhaseBegan = 1;
inline constexpr std::int64_t kCGSGesturePhaseEnded = 4;
inline constexpr std::int64_t kCGSGesturePhaseCancelled = 8;
// Integer: bit 0 set when the user's scrolling direction is reversed.
inline constexpr auto kCGSEventGestureFlavor = static_cast<CGEventField>(136);

}  // namespace ApplicationServices
