/*
 * Carries event taps, posted events, key state and the cursor between this process and the
 * simulated world. Creating a tap opens a callback address first and hands it to the world, which
 * sends the tapped events there; the owner replies through answerTap with the sequence number it
 * was given. Questions wait for the world, while enabling, answering, releasing and posting do
 * not. The subscription that keeps a tap's address open is stored under the tap's number until
 * releaseTap.
 */
#include "SimulatedDesktop/SimulatedEventSystem.hpp"

#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

// The strand runs tap deliveries one at a time on the shared pool, for all taps of this service
// together, so a slow deliver function delays the other taps too.
SimulatedEventSystem::SimulatedEventSystem(std::shared_ptr<WorldLink> link, pid_t process)
    : link_(std::move(link)),
      process_(process),
      deliveries_(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())) {
  if (!link_) Foundation::fatalError("A simulated event system needs a world link");
}

std::optional<AS::EventTapID> SimulatedEventSystem::createTap(AS::CGEventTapLocation location,
                                                              AS::CGEventTapPlacement placement,
                                                              AS::CGEventTapOptions options, AS::CGEventMask mask,
                                                              std::function<void(AS::EventTapDelivery)> deliver) const {
  // Opened before the question because the request must name the address the world will send to.
  auto [address, subscription] = link_->openCallbacks<EventTapDelivered>(
      deliveries_, [deliver = std::move(deliver)](const EventTapDelivered& delivered) {
        if (deliver) deliver(AS::EventTapDelivery{delivered.sequence, delivered.event});
      });
  auto tap =
      link_->query(CreateEventTap{process_, static_cast<std::uint32_t>(location), static_cast<std::uint32_t>(placement),
                                  static_cast<std::uint32_t>(options), mask, std::move(address)});
  // A refused tap gets nothing: its subscription ends here.
  if (tap) {
    std::lock_guard lock(mutex_);
    // Storing the subscription keeps the address open; left in the local variable, it would end
    // when this method returns.
    taps_[*tap] = std::move(subscription);
  }
  return tap;
}

void SimulatedEventSystem::enableTap(AS::EventTapID tap, bool enable) const {
  link_->post(EnableEventTap{tap, enable});
}

bool SimulatedEventSystem::isTapEnabled(AS::EventTapID tap) const { return link_->query(IsEventTapEnabled{tap}); }

void SimulatedEventSystem::releaseTap(AS::EventTapID tap) const {
  // Posted even when the number is unknown here; the lookup below only decides whether there is a
  // subscription to end.
  link_->post(ReleaseEventTap{tap});
  WorldSubscription ending;
  {
    std::lock_guard lock(mutex_);
    auto found = taps_.find(tap);
    if (found == taps_.end()) return;
    // Moved out so that erasing the entry does not end the subscription while the mutex is held.
    ending = std::move(found->second);
    taps_.erase(found);
  }
  // `ending` closes the address here, outside the lock.
}

void SimulatedEventSystem::answerTap(AS::EventTapID tap, std::uint64_t sequence,
                                     std::optional<AS::CGEvent> verdict) const {
  // The sequence is the one delivered with the event and pairs the verdict with it; an empty
  // verdict is passed on as such.
  link_->post(AnswerEventTap{tap, sequence, std::move(verdict)});
}

void SimulatedEventSystem::post(AS::CGEventTapLocation location, const AS::CGEvent& event) const {
  link_->post(PostEvent{process_, static_cast<std::uint32_t>(location), event});
}

void SimulatedEventSystem::postToPid(pid_t pid, const AS::CGEvent& event) const {
  link_->post(PostEventToPid{process_, pid, event});
}

bool SimulatedEventSystem::keyState(AS::CGEventSourceStateID state, AS::CGKeyCode key) const {
  return link_->query(EventSourceKeyState{static_cast<std::int32_t>(state), key});
}

Foundation::CGPoint SimulatedEventSystem::cursorLocation() const { return link_->query(EventCursorLocation{}); }

bool SimulatedEventSystem::warpCursor(Foundation::CGPoint location) const {
  return link_->query(WarpCursor{process_, location});
}

}  // namespace SimulatedDesktop
