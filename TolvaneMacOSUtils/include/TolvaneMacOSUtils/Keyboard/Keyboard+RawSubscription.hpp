#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Raw.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {

// One client's hold on raw key events of one scope (`Keyboard::RawEvent::Subscription`):
// its handler is called on the main actor whenever the held keys change.
// Made by `Keyboard::subscribeToRawEvents`; owned by the client, while the
// process-wide lists hold it only weakly, so releasing it ends it as
// `cancel()` does. It may hold a pause request of the shortcut registry,
// dropped at its end. Its handler and pause request are main-actor state;
// `cancel()` and the release may happen on any thread and carry the
// teardown to the main actor. Equal and hashed by identity.
class Keyboard::RawEventSubscription final : public CancellableReference,
                                             public std::enable_shared_from_this<RawEventSubscription> {
 public:
  RawEventSubscription(Scope scope, std::shared_ptr<CancellableReference> pauseRequest, RawEventHandler handler);
  ~RawEventSubscription() override;

  Scope scope() const { return scope_; }
  // Main actor: the pause request and the handler until the teardown.
  const std::shared_ptr<CancellableReference>& pauseRequest() const { return pauseRequest_; }
  const RawEventHandler& eventHandler() const { return eventHandler_; }

  // Ends the subscription: on the main thread at once, elsewhere in a
  // main-actor task holding it weakly (its handler may be called until
  // then). Later calls change nothing.
  void cancel() override;

  // Main actor: drops the handler and the pause request, takes the
  // subscription out of the lists and stops monitors left without one.
  void tearDown();

 private:
  const Scope scope_;
  std::shared_ptr<CancellableReference> pauseRequest_;
  RawEventHandler eventHandler_;
};

// The monitors' state, for tests (main actor).
struct RawEventMonitorFacts {
  bool localMonitor = false;
  bool globalMonitor = false;
  std::size_t localSubscriptions = 0;
  std::size_t globalSubscriptions = 0;
  Keyboard::RawEvent::State state;
};
RawEventMonitorFacts rawEventMonitorFactsForTesting();
// Forgets every list, monitor and the state (each test has an application
// of its own).
void resetRawEventsForTesting();

}  // namespace tolvane
