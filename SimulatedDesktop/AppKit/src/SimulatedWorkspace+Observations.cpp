#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <memory>
#include <mutex>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

namespace {

// A world subscription that the registration's end removes.
class JournalObservation final : public AppKit::NSRunningApplicationObservation {
 public:
  JournalObservation(std::shared_ptr<WorldLink> link, std::shared_ptr<std::uint64_t> id)
      : link_(std::move(link)), id_(std::move(id)) {}
  ~JournalObservation() override { invalidate(); }
  void invalidate() override {
    std::shared_ptr<std::uint64_t> id;
    {
      std::lock_guard lock(mutex_);
      id = std::exchange(id_, nullptr);
    }
    if (!id) return;
    // Posted after the message that subscribes, so the id is set by then.
    link_->post("stopObservingWorkspace", [id](World& world) { world.unsubscribe(*id); });
  }

 private:
  std::shared_ptr<WorldLink> link_;
  std::mutex mutex_;
  std::shared_ptr<std::uint64_t> id_;
};

// Runs `handler` on a strand of the pool, in the order of the calls.
template <class Value, class Handler>
auto orderedDelivery(Handler handler) {
  auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
  auto shared = std::make_shared<Handler>(std::move(handler));
  return [strand, shared](Value value) {
    boost::asio::post(strand, [shared, value = std::move(value), activity = Dispatch::RuntimeActivity::Token()] {
      (*shared)(value);
    });
  };
}

}  // namespace

std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeMenuBarOwningApplication(
    AppKit::NSWorkspaceMenuBarOwnerHandler handler) const {
  auto deliver = orderedDelivery<std::optional<AppKit::NSRunningApplication>>(std::move(handler));
  auto id = std::make_shared<std::uint64_t>(0);
  auto observation = std::make_unique<JournalObservation>(link_, id);
  link_->post("observeMenuBarOwningApplication", [id, deliver](World& world) {
    // The owner when the registration was made: only later changes are told.
    auto told = std::make_shared<std::optional<pid_t>>(world.menuBarOwner());
    *id = world.subscribe(world.queue().executor(), [weak = std::weak_ptr<World>(world.shared_from_this()), told,
                                                     deliver](const WorldEvent&) {
      auto world = weak.lock();
      if (!world) return;
      auto owner = world->menuBarOwner();
      if (owner == *told) return;
      *told = owner;
      auto application = owner ? world->application(*owner) : std::nullopt;
      deliver(application ? std::optional(SimulatedWorkspace::snapshot(*application)) : std::nullopt);
    });
  });
  return observation;
}

std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeDidTerminateApplications(
    AppKit::NSWorkspaceDidTerminateHandler handler) const {
  auto deliver = orderedDelivery<AppKit::NSRunningApplication>(std::move(handler));
  auto id = std::make_shared<std::uint64_t>(0);
  auto observation = std::make_unique<JournalObservation>(link_, id);
  link_->post("observeDidTerminateApplications", [id, deliver](World& world) {
    *id = world.subscribe(world.queue().executor(),
                          [weak = std::weak_ptr<World>(world.shared_from_this()), deliver](const WorldEvent& event) {
                            if (event.kind != "terminateApplication") return;
                            auto world = weak.lock();
                            if (!world) return;
                            if (auto application = world->application(event.pid))
                              deliver(SimulatedWorkspace::snapshot(*application));
                          });
  });
  return observation;
}

}  // namespace SimulatedDesktop
