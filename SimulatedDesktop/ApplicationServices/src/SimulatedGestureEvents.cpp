/*
 * Gives each gesture connection a queue of events and an eventfd that tells a waiting reader when
 * the queue has something. An arriving event is turned into a platform event, queued, and
 * signalled on the port; nextEvent takes events out in order and clears the signal with the last
 * one. Queue and port change under one mutex, which keeps the port readable exactly as long as
 * events wait. Masks are not stored here but sent to the world.
 */
#include "SimulatedDesktop/SimulatedGestureEvents.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio/strand.hpp>

#include <deque>
#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldGestures.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

struct SimulatedGestureEvents::State {
  struct Connection {
    // Owned by this entry's service: opened in newConnection and closed only in the destructor.
    int port = -1;
    std::deque<AS::CGEventRef> queue;
    // While this lives, the callback may write to the port, so it has to end before the port is
    // closed.
    WorldSubscription subscription;
  };
  mutable std::mutex mutex;
  std::map<AS::CGSConnectionID, Connection> connections;
};

namespace {

// The window server's code for a call about an unknown connection.
constexpr AS::CGError kUnknownConnection = AS::kCGErrorIllegalArgument;

// Builds a fresh dock-swipe event from the world's record; the reversed flag becomes the integer 1
// or 0, since the field takes a number.
AS::CGEventRef gestureEvent(const GestureEventArrived& arrived) {
  auto event = AS::CGEventCreate(nullptr);
  AS::CGEventSetType(event, AS::kCGSEventGesture);
  AS::CGEventSetIntegerValueField(event, AS::kCGSEventGestureHIDType, AS::kCGSGestureHIDTypeDockSwipe);
  AS::CGEventSetIntegerValueField(event, AS::kCGSEventGestureSwipeMotion, arrived.motion);
  AS::CGEventSetIntegerValueField(event, AS::kCGSEventGesturePhase, arrived.phase);
  AS::CGEventSetIntegerValueField(event, AS::kCGSEventGestureFlavor, arrived.reversed ? 1 : 0);
  AS::CGEventSetDoubleValueField(event, AS::kCGSEventGestureSwipeProgress, arrived.progress);
  return event;
}

}  // namespace

SimulatedGestureEvents::SimulatedGestureEvents(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self), state_(std::make_shared<State>()) {
  if (!link_) Foundation::fatalError("The simulated gesture events need a world link");
}

SimulatedGestureEvents::~SimulatedGestureEvents() {
  std::map<AS::CGSConnectionID, State::Connection> connections;
  {
    std::lock_guard lock(state_->mutex);
    // Emptying the shared map under the lock means a callback that gets the lock afterwards finds
    // no connection and returns. Ending the subscriptions then happens without the lock.
    connections.swap(state_->connections);
  }
  // The subscriptions end before the ports close: no callback writes to a
  // closed port.
  for (auto& [id, connection] : connections) connection.subscription = WorldSubscription();
  for (auto& [id, connection] : connections) ::close(connection.port);
}

AS::CGError SimulatedGestureEvents::newConnection(AS::CGSConnectionID& connection) {
  // The counter starts at zero, so the port is not readable yet. Non-blocking keeps a read or
  // write from stalling a thread that holds the mutex, and close-on-exec keeps the port out of
  // programs this process starts.
  int port = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (port < 0) return AS::kCGErrorFailure;
  // The callbacks may come before the connection is stored: they wait for
  // the lock, and the connection's number is the world's.
  std::weak_ptr<State> weak = state_;
  // The strand handles a connection's events one at a time, so they are queued in the order they
  // were handed over.
  auto [address, subscription] =
      link_->openCallbacks<GestureEventArrived>(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor()),
                                                [weak](const GestureEventArrived& arrived) {
                                                  // A weak reference, because the state owns the
                                                  // subscription and a strong one would make the two
                                                  // keep each other alive.
                                                  auto state = weak.lock();
                                                  if (!state) return;
                                                  std::lock_guard lock(state->mutex);
                                                  auto found = state->connections.find(arrived.connection);
                                                  if (found == state->connections.end()) return;
                                                  found->second.queue.push_back(gestureEvent(arrived));
                                                  std::uint64_t one = 1;
                                                  // Adds one to the eventfd's counter, which makes it
                                                  // readable. The result can be ignored: a full
                                                  // counter refuses the write, but is readable
                                                  // already.
                                                  static_cast<void>(::write(found->second.port, &one, sizeof one));
                                                });
  AS::CGSConnectionID number = 0;
  try {
    // A world that cannot answer throws; the port is then closed, the subscription ends on return,
    // and the caller's connection number stays untouched.
    number = link_->query(OpenGestureConnection{self_, address});
  } catch (const std::exception&) {
    ::close(port);
    return AS::kCGErrorFailure;
  }
  std::lock_guard lock(state_->mutex);
  auto& made = state_->connections[number];
  made.port = port;
  made.subscription = std::move(subscription);
  connection = number;
  return AS::kCGErrorSuccess;
}

AS::CGError SimulatedGestureEvents::eventPort(AS::CGSConnectionID connection, AS::CGSEventPort& port) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->connections.find(connection);
  if (found == state_->connections.end()) return kUnknownConnection;
  // The caller only borrows the port: closing it would leave this service writing to a closed or
  // reused descriptor.
  port = found->second.port;
  return AS::kCGErrorSuccess;
}

AS::CGError SimulatedGestureEvents::setBackgroundEventMask(AS::CGSConnectionID connection, std::uint32_t mask) {
  // The same request sets both masks: false selects the background event mask, true the gesture
  // submask. The connection is not looked up here, so the world's answer decides what an unknown
  // one gives.
  return link_->query(SetGestureEventMask{connection, false, mask});
}

AS::CGError SimulatedGestureEvents::setGestureEventSubmask(AS::CGSConnectionID connection, std::uint32_t submask) {
  return link_->query(SetGestureEventMask{connection, true, submask});
}

AS::CGEventRef SimulatedGestureEvents::nextEvent(AS::CGSConnectionID connection) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->connections.find(connection);
  // An unknown connection and an empty queue look the same to the caller: both give null.
  if (found == state_->connections.end() || found->second.queue.empty()) return nullptr;
  auto event = std::move(found->second.queue.front());
  found->second.queue.pop_front();
  if (found->second.queue.empty()) {
    // No longer readable until the next event.
    std::uint64_t count = 0;
    // One read returns the whole counter and resets it to zero. After three arrivals the counter
    // is 3; the first two calls leave it alone and the third clears it. Doing this under the mutex
    // keeps a new event's signal from being wiped while that event waits.
    static_cast<void>(::read(found->second.port, &count, sizeof count));
  }
  return event;
}

std::size_t SimulatedGestureEvents::queued(AS::CGSConnectionID connection) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->connections.find(connection);
  return found == state_->connections.end() ? 0 : found->second.queue.size();
}

}  // namespace SimulatedDesktop
