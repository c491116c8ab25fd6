/*
 * Lists the world's event taps in the platform's form and announces their creation and release as
 * system notifications. The list is asked for afresh at each call, while the announcements come
 * from a subscription to the world's tap events, handled on the shared thread pool. That
 * subscription sits in one process-wide slot, so installing again replaces the earlier one.
 */
#include "SimulatedDesktop/SimulatedEventTapList.hpp"

#include <mutex>
#include <utility>

#include "Dispatch/Notify.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"

namespace SimulatedDesktop {

namespace {

namespace AS = ApplicationServices;

// The announcer's subscription; never destroyed (a pool thread may still
// post at exit).
struct TapAnnouncer {
  std::mutex mutex;
  WorldSubscription subscription;
};

// Built at the first call; the language makes that first construction of a local static
// thread-safe.
TapAnnouncer& announcer() {
  static Foundation::NoDestructor<TapAnnouncer> shared;
  return *shared;
}

}  // namespace

// The result always holds a list: a world without taps gives an empty vector, not an empty
// optional.
std::optional<std::vector<AS::CGEventTapInformation>> SimulatedEventTapList::eventTaps() const {
  std::vector<AS::CGEventTapInformation> taps;
  for (const auto& entry : link_->query(EventTapList{})) {
    AS::CGEventTapInformation information;
    // The platform's tap number has 32 bits, so only the low 32 bits of the world's are kept.
    information.eventTapID = static_cast<std::uint32_t>(entry.id);
    information.tapPoint = static_cast<AS::CGEventTapLocation>(entry.location);
    information.options = entry.listenOnly ? AS::kCGEventTapOptionListenOnly : AS::kCGEventTapOptionDefault;
    information.eventsOfInterest = entry.mask;
    information.tappingProcess = entry.pid;
    information.enabled = entry.enabled;
    taps.push_back(information);
  }
  return taps;
}

void installEventTapList(const std::shared_ptr<WorldLink>& link) {
  AS::installEventTapListService(std::make_shared<SimulatedEventTapList>(link));
  auto subscription = link->subscribeToKinds({"eventTapCreated", "eventTapReleased"},
                                             Dispatch::sharedThreadPool().get_executor(), [](const WorldEvent& event) {
                                               // Only the two subscribed kinds arrive here, so
                                               // whatever is not a creation is a release.
                                               Dispatch::notify_post(event.kind == "eventTapCreated"
                                                                         ? "com.apple.coregraphics.eventTapAdded"
                                                                         : "com.apple.coregraphics.eventTapRemoved");
                                             });
  // Declared outside the block so that its destructor runs after the lock is released.
  WorldSubscription previous;
  {
    auto& shared = announcer();
    std::lock_guard lock(shared.mutex);
    previous = std::exchange(shared.subscription, std::move(subscription));
  }
  // Ended outside the lock: ending waits for nothing, but may call back.
}

}  // namespace SimulatedDesktop
