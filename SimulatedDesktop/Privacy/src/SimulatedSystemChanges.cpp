/*
 * Feeds the world's network, calendar and contact changes into the process's own services.
 * `installSystemChanges` registers the network path service and subscribes to the store changes,
 * which it posts on the default notification centre. A path observer gets the current path at once
 * and again after each network event. Events serve only as a signal: the path is queried afresh,
 * so a late delivery still reports the newest state.
 */
#include "SimulatedDesktop/SimulatedSystemChanges.hpp"

#include <mutex>
#include <utility>

#include "Contacts/CNContactStore.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "EventKit/EKEventStore.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"

namespace SimulatedDesktop {
namespace {

// Ties the subscription to the observer's lifetime: destroying the observation ends the
// deliveries.
class WorldPathObservation final : public Network::NetworkPathObservation {
 public:
  explicit WorldPathObservation(WorldSubscription subscription) : subscription_(std::move(subscription)) {}

 private:
  WorldSubscription subscription_;
};

// The subscription that announces the stores' changes: replaced by each
// install, never destroyed (a delivery may run while the process exits).
struct StoreAnnouncer {
  std::mutex mutex;
  WorldSubscription subscription;
};

StoreAnnouncer& storeAnnouncer() {
  static Foundation::NoDestructor<StoreAnnouncer> shared;
  return *shared;
}

}  // namespace

// Unknown names do not fail. An unrecognised status reads as unsatisfied, and an unrecognised
// interface is kept as `other`, so the list has the same length and order as the record's.
Network::NWPath networkPath(const NetworkPathRecord& record) {
  Network::NWPath path;
  path.status = Network::pathStatusFromRawValue(record.status).value_or(Network::NWPathStatus::unsatisfied);
  for (const auto& name : record.interfaces) {
    path.availableInterfaceTypes.push_back(
        Network::interfaceTypeFromRawValue(name).value_or(Network::NWInterfaceType::other));
  }
  path.isExpensive = record.isExpensive;
  path.isConstrained = record.isConstrained;
  return path;
}

// The first call to the handler happens on the caller's thread, before this returns; later ones
// come from the shared pool. A change during the first call can therefore overlap it, and the same
// path may be reported twice, so the handler must allow for both.
std::unique_ptr<Network::NetworkPathObservation> SimulatedNetworkPathService::observe(Handler handler) const {
  auto shared = std::make_shared<Handler>(std::move(handler));
  // Subscribed before the first path is asked, so no change falls between.
  auto subscription =
      link_->subscribeToKinds({"setNetwork"}, Dispatch::sharedThreadPool().get_executor(),
                              [shared, weak = std::weak_ptr<WorldLink>(link_)](const WorldEvent& /*setNetwork*/) {
                                // The link holds this callback, so the callback holds the link
                                // weakly; owning it would keep the link alive through its own
                                // subscription.
                                auto link = weak.lock();
                                if (!link) return;
                                (*shared)(networkPath(link->query(CurrentNetworkPath{})));
                              });
  (*shared)(networkPath(link_->query(CurrentNetworkPath{})));
  return std::make_unique<WorldPathObservation>(std::move(subscription));
}

// May be called again for another link. The new subscription is open before the old one ends, so
// no change is lost between them, though one that falls in the overlap may be announced twice.
void installSystemChanges(const std::shared_ptr<WorldLink>& link) {
  Network::installNetworkPathService(std::make_shared<SimulatedNetworkPathService>(link));
  auto subscription = link->subscribeToKinds(
      {"changeCalendars", "changeContacts"}, Dispatch::sharedThreadPool().get_executor(), [](const WorldEvent& event) {
        // Only two kinds are subscribed to, so whatever is not "changeCalendars" is
        // "changeContacts". A third kind in the list above would need its own case here.
        const auto* name = event.kind == "changeCalendars" ? EventKit::EKEventStoreChangedNotification
                                                           : Contacts::CNContactStoreDidChangeNotification;
        Foundation::NotificationCenter::defaultCenter()->post(Foundation::Notification::Name(name));
      });
  WorldSubscription previous;
  {
    auto& shared = storeAnnouncer();
    std::lock_guard lock(shared.mutex);
    previous = std::exchange(shared.subscription, std::move(subscription));
  }
  // Ended outside the lock: ending may call back.
}

}  // namespace SimulatedDesktop
