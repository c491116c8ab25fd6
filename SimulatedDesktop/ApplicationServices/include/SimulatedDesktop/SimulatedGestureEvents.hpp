#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>

#include "ApplicationServices/CGSGestures.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The private gesture calls over the world's window server
// (`WorldGestures`): each connection is the world's, its masks are set by
// world queries, and the dock-swipe events the world sends to its callback
// address wait in a queue here whose port is an eventfd, readable while
// the queue holds an event. Any thread but the world's; the queues and
// ports under one mutex. Ports and subscriptions live as long as this
// service (a connection is never closed, as the platform's are not).
class SimulatedGestureEvents final : public ApplicationServices::GestureEventService {
 public:
  SimulatedGestureEvents(std::shared_ptr<WorldLink> link, pid_t self);
  ~SimulatedGestureEvents() override;
  SimulatedGestureEvents(const SimulatedGestureEvents&) = delete;
  SimulatedGestureEvents& operator=(const SimulatedGestureEvents&) = delete;

  ApplicationServices::CGError newConnection(ApplicationServices::CGSConnectionID& connection) override;
  ApplicationServices::CGError eventPort(ApplicationServices::CGSConnectionID connection,
                                         ApplicationServices::CGSEventPort& port) override;
  ApplicationServices::CGError setBackgroundEventMask(ApplicationServices::CGSConnectionID connection,
                                                      std::uint32_t mask) override;
  ApplicationServices::CGError setGestureEventSubmask(ApplicationServices::CGSConnectionID connection,
                                                      std::uint32_t submask) override;
  ApplicationServices::CGEventRef nextEvent(ApplicationServices::CGSConnectionID connection) override;

  // How many events wait for the connection (for tests' idle checks).
  std::size_t queued(ApplicationServices::CGSConnectionID connection) const;

  struct State;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
  // Shared with the callbacks, which may run after a connection's owner
  // stopped looking.
  std::shared_ptr<State> state_;
};

}  // namespace SimulatedDesktop
