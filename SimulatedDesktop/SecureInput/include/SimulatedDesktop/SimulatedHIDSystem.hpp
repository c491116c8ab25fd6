#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "IOKit/IOHIDManager.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The HID manager's and the HIDSystem's side over the world
// (`WorldHIDSystem`): opening a manager in the name of `self` (refused
// without its Input Monitoring grant, or while another process holds the
// keyboards), the HID value of every stroke on a strand of the pool, and
// the Caps Lock lock state. Synchronous world queries (any thread but the
// world's). Shares the link.
class SimulatedHIDSystem final : public IOKit::HIDSystemService {
 public:
  SimulatedHIDSystem(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {}

  IOKit::IOReturn openManager() const override;
  std::shared_ptr<void> observeValues(
      std::function<void(std::uint32_t usagePage, std::uint32_t usage, std::int64_t integerValue)> handler)
      const override;
  IOKit::IOReturn setCapsLockState(bool on) const override;
  std::optional<bool> capsLockState() const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
