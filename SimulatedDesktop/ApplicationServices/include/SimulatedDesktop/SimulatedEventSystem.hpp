#pragma once

#include <sys/types.h>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <map>
#include <memory>
#include <mutex>

#include "ApplicationServices/EventService.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The event system over the world's keyboard (`WorldKeyboard`) for one
// process: its taps, its posts and the held keys. Queries block briefly
// (any thread but the world's); the rest are one-way messages, in order.
// Tap deliveries are the world's callbacks to an address of each tap, until
// the tap is released: in process they are called on the world's queue, as
// the world calls them; from a world in another process, in order on a
// strand of the shared pool. Shares the link.
class SimulatedEventSystem final : public ApplicationServices::EventService {
 public:
  SimulatedEventSystem(std::shared_ptr<WorldLink> link, pid_t process);

  std::optional<ApplicationServices::EventTapID> createTap(
      ApplicationServices::CGEventTapLocation location, ApplicationServices::CGEventTapPlacement placement,
      ApplicationServices::CGEventTapOptions options, ApplicationServices::CGEventMask mask,
      std::function<void(ApplicationServices::EventTapDelivery)> deliver) const override;
  void enableTap(ApplicationServices::EventTapID tap, bool enable) const override;
  bool isTapEnabled(ApplicationServices::EventTapID tap) const override;
  void releaseTap(ApplicationServices::EventTapID tap) const override;
  void answerTap(ApplicationServices::EventTapID tap, std::uint64_t sequence,
                 std::optional<ApplicationServices::CGEvent> verdict) const override;
  void post(ApplicationServices::CGEventTapLocation location, const ApplicationServices::CGEvent& event) const override;
  void postToPid(pid_t pid, const ApplicationServices::CGEvent& event) const override;
  bool keyState(ApplicationServices::CGEventSourceStateID state, ApplicationServices::CGKeyCode key) const override;
  Foundation::CGPoint cursorLocation() const override;
  bool warpCursor(Foundation::CGPoint location) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t process_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> deliveries_;
  // Each tap's callback subscription, until it is released; under the mutex.
  mutable std::mutex mutex_;
  mutable std::map<ApplicationServices::EventTapID, WorldSubscription> taps_;
};

}  // namespace SimulatedDesktop
