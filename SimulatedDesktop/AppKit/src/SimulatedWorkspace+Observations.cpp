/*
 * Lets callers watch workspace changes: the menu bar owner, launches and ends, activation,
 * visibility and power. Each observing method opens a callback address on its own strand, posts
 * that address to the world, and returns an object that owns the subscription. From then on the
 * world's messages are converted to AppKit values and passed to the handler on a pool thread. An
 * observation lasts only as long as the returned object is kept and not invalidated.
 */
#include <boost/asio/strand.hpp>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

namespace {

// An observation held as the subscription of its callback address: its
// end closes the address, which ends the world's side too.
class CallbackObservation final : public AppKit::NSRunningApplicationObservation {
 public:
  explicit CallbackObservation(WorldSubscription subscription) : subscription_(std::move(subscription)) {}
  // Dropping the object is enough to stop observing. After an explicit invalidate this cancels the
  // subscription a second time.
  ~CallbackObservation() override { invalidate(); }
  void invalidate() override {
    // Lets invalidate be called from several threads; their cancellations run one at a time.
    std::lock_guard lock(mutex_);
    subscription_.cancel();
  }

 private:
  std::mutex mutex_;
  WorldSubscription subscription_;
};

// A strand of the pool: the handler runs there, in the order of the changes.
auto orderedExecutor() { return boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor()); }

}  // namespace

// The handler receives no application when the world reports that nothing owns the menu bar.
std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeMenuBarOwningApplication(
    AppKit::NSWorkspaceMenuBarOwnerHandler handler) const {
  // The address has to exist before the request is posted, since the request carries it. The
  // handler is moved into the callback, which lives apart from this workspace object and captures
  // nothing of it.
  auto [address, subscription] = link_->openCallbacks<MenuBarOwnerChanged>(
      orderedExecutor(), [handler = std::move(handler)](const MenuBarOwnerChanged& changed) {
        handler(changed.application ? std::optional(SimulatedWorkspace::snapshot(*changed.application)) : std::nullopt);
      });
  link_->post(ObserveMenuBarOwningApplication{std::move(address)});
  // Takes over the subscription; if it stayed a local, it would end on return and no change would
  // be delivered.
  return std::make_unique<CallbackObservation>(std::move(subscription));
}

// The handler gets a snapshot taken from the record inside the message, so the world need not be
// asked about a process that has already ended.
std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeDidTerminateApplications(
    AppKit::NSWorkspaceDidTerminateHandler handler) const {
  // Each call makes a new strand, so order holds within one observation but not between two of
  // them; an end and an activation may be handled at the same time.
  auto [address, subscription] = link_->openCallbacks<ApplicationEnded>(
      orderedExecutor(), [handler = std::move(handler)](const ApplicationEnded& ended) {
        handler(SimulatedWorkspace::snapshot(ended.application));
      });
  link_->post(ObserveDidTerminateApplications{std::move(address)});
  return std::make_unique<CallbackObservation>(std::move(subscription));
}

// One handler serves both directions, and its first argument tells them apart. The application is
// the one the notice is about, so a deactivation carries the application that lost its active
// state.
std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeApplicationActivations(
    AppKit::NSWorkspaceActivationHandler handler) const {
  auto [address, subscription] = link_->openCallbacks<ApplicationActivationNotified>(
      orderedExecutor(), [handler = std::move(handler)](const ApplicationActivationNotified& notified) {
        handler(notified.activated ? AppKit::NSWorkspaceActivationChange::didActivate
                                   : AppKit::NSWorkspaceActivationChange::didDeactivate,
                SimulatedWorkspace::snapshot(notified.application));
      });
  link_->post(ObserveApplicationActivations{std::move(address)});
  return std::make_unique<CallbackObservation>(std::move(subscription));
}

// Works like the activation observer, with the hidden flag choosing between didHide and didUnhide.
std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeApplicationVisibility(
    AppKit::NSWorkspaceVisibilityHandler handler) const {
  auto [address, subscription] = link_->openCallbacks<ApplicationVisibilityNotified>(
      orderedExecutor(), [handler = std::move(handler)](const ApplicationVisibilityNotified& notified) {
        handler(notified.hidden ? AppKit::NSWorkspaceVisibilityChange::didHide
                                : AppKit::NSWorkspaceVisibilityChange::didUnhide,
                SimulatedWorkspace::snapshot(notified.application));
      });
  link_->post(ObserveApplicationVisibility{std::move(address)});
  return std::make_unique<CallbackObservation>(std::move(subscription));
}

// The options stay on this side and are not sent to the world; they decide which list a change
// carries, not whether the handler is called.
std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeRunningApplications(
    Foundation::NSKeyValueObservingOptions options, AppKit::NSWorkspaceRunningApplicationsHandler handler) const {
  auto [address, subscription] = link_->openCallbacks<RunningApplicationsChanged>(
      orderedExecutor(), [options, handler = std::move(handler)](const RunningApplicationsChanged& changed) {
        // Holds the applications named in this message, converted in the order they came.
        std::vector<AppKit::NSRunningApplication> applications;
        applications.reserve(changed.applications.size());
        for (const auto& application : changed.applications) {
          applications.push_back(SimulatedWorkspace::snapshot(application));
        }
        AppKit::NSWorkspaceRunningApplicationsChange change;
        // A launch is reported as an insertion with the applications as new values, anything else
        // as a removal with them as old values. With only the New option set, a launch carries its
        // list, while an end arrives as a removal without one.
        if (changed.launched) {
          change.kind = Foundation::NSKeyValueChange::insertion;
          if (options.contains(Foundation::NSKeyValueObservingOptionNew)) change.newValue = std::move(applications);
        } else {
          change.kind = Foundation::NSKeyValueChange::removal;
          if (options.contains(Foundation::NSKeyValueObservingOptionOld)) change.oldValue = std::move(applications);
        }
        // Called even when the options left both lists unset, so the kind of change is still
        // reported.
        handler(change);
      });
  link_->post(ObserveRunningApplications{std::move(address)});
  return std::make_unique<CallbackObservation>(std::move(subscription));
}

// The handler's flag is true when the machine is about to sleep and false for the other power
// event.
std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observePowerEvents(
    std::function<void(bool willSleep)> handler) const {
  auto [address, subscription] = link_->openCallbacks<PowerEventNotified>(
      orderedExecutor(),
      [handler = std::move(handler)](const PowerEventNotified& notified) { handler(notified.willSleep); });
  // Posted without waiting for a reply, so the method may return before the world has registered
  // the observer.
  link_->post(ObservePowerEvents{std::move(address)});
  return std::make_unique<CallbackObservation>(std::move(subscription));
}

}  // namespace SimulatedDesktop
