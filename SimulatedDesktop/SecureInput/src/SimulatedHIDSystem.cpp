/*
 * Carries HID manager calls to the world: opening and both Caps Lock calls wait for an answer,
 * while observing posts a callback address that stroke values come back on. Opening and setting
 * the lock send `self_`, so they are asked in that process's name; reading the lock names no
 * process.
 */
#include "SimulatedDesktop/SimulatedHIDSystem.hpp"

#include <boost/asio/strand.hpp>

#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"

namespace SimulatedDesktop {

IOKit::IOReturn SimulatedHIDSystem::openManager() const { return link_->query(OpenHIDManager{self_}); }

std::shared_ptr<void> SimulatedHIDSystem::observeValues(
    std::function<void(std::uint32_t usagePage, std::uint32_t usage, std::int64_t integerValue)> handler) const {
  // The strand belongs to this call alone, so a slow handler delays its own later values, not
  // another observer's strand.
  auto [address, subscription] =
      link_->openCallbacks<HIDValueReported>(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor()),
                                             [handler = std::move(handler)](const HIDValueReported& value) {
                                               handler(value.usagePage, value.usage, value.integerValue);
                                             });
  link_->post(ObserveHIDValues{std::move(address)});
  // Its end closes the callback address; the world drops it at the next stroke.
  return std::make_shared<WorldSubscription>(std::move(subscription));
}

IOKit::IOReturn SimulatedHIDSystem::setCapsLockState(bool on) const {
  // The world answers only yes or no, so every refusal reads as not permitted.
  return link_->query(SetHIDCapsLockState{self_, on}) ? IOKit::kIOReturnSuccess : IOKit::kIOReturnNotPermitted;
}

std::optional<bool> SimulatedHIDSystem::capsLockState() const { return link_->query(HIDCapsLockState{}); }

}  // namespace SimulatedDesktop
