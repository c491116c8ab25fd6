/*
 * Fetches the world's window list in one request and turns each record into a dictionary under the
 * platform's window keys, keeping the world's order.
 */
#include "SimulatedDesktop/SimulatedWindowList.hpp"

#include <utility>

#include "ApplicationServices/CGGeometry.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"

namespace SimulatedDesktop {

SimulatedWindowList::SimulatedWindowList(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("A simulated window list needs a world link");
}

// Numbers are boxed with explicit widths, 64 bits for the window number and 32 for the pid and
// layer, while the bounds become a nested dictionary.
CoreFoundation::PropertyList::Dictionary SimulatedWindowList::platformEntry(const WindowListEntry& entry) {
  using CoreFoundation::Number;
  namespace AS = ApplicationServices;
  return {
      {AS::kCGWindowNumber, Number::int64(entry.number)},
      {AS::kCGWindowOwnerPID, Number::int32(entry.ownerPID)},
      {AS::kCGWindowOwnerName, entry.ownerName},
      {AS::kCGWindowLayer, Number::int32(entry.layer)},
      {AS::kCGWindowBounds, AS::CGRectCreateDictionaryRepresentation(entry.bounds)},
      {AS::kCGWindowAlpha, Number::float64(entry.alpha)},
      {AS::kCGWindowName, entry.name},
      {AS::kCGWindowIsOnscreen, entry.isOnScreen},
  };
}

std::optional<CoreFoundation::PropertyList::Array> SimulatedWindowList::copyWindowInfo(
    ApplicationServices::CGWindowListOption option, ApplicationServices::CGWindowID /*relativeToWindow*/) const {
  // This is the one option that shapes the answer; the others, and the relative window, are
  // ignored.
  bool onScreenOnly = option.contains(ApplicationServices::CGWindowListOption::optionOnScreenOnly());
  auto list = link_->query(CopyWindowInfo{onScreenOnly});
  // A missing answer stays distinct from a list without windows, which gives an empty array.
  if (!list) return std::nullopt;
  CoreFoundation::PropertyList::Array entries;
  entries.reserve(list->size());
  for (const auto& entry : *list) entries.push_back(platformEntry(entry));
  return entries;
}

}  // namespace SimulatedDesktop
