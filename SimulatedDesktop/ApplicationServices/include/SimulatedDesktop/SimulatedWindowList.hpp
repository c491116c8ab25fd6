#pragma once

#include <memory>

#include "ApplicationServices/CGWindowList.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The window list over the world: the world's own window-list records,
// mapped to the platform's form by `platformEntry` (the one place that
// knows both). A world without screens has no window server session, so
// the list is unavailable. A synchronous world query (any thread but the
// world's). Shares the link.
class SimulatedWindowList final : public ApplicationServices::WindowListService {
 public:
  explicit SimulatedWindowList(std::shared_ptr<WorldLink> link);

  // The windows front to back; the reference window is not modelled, so
  // every window is listed whatever it names.
  std::optional<CoreFoundation::PropertyList::Array> copyWindowInfo(
      ApplicationServices::CGWindowListOption option, ApplicationServices::CGWindowID relativeToWindow) const override;

  // The platform's dictionary of one window, under its key names.
  static CoreFoundation::PropertyList::Dictionary platformEntry(const WindowListEntry& entry);

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
