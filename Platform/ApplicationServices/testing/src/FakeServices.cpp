#include "ApplicationServicesTesting/FakeWindowListService.hpp"

#include <utility>

#include "ApplicationServices/CGGeometry.hpp"

namespace ApplicationServices::testing {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;

PropertyList WindowEntry::entry() const {
  PropertyList::Dictionary dictionary{{kCGWindowNumber, Number::int64(number)}};
  if (ownerPID) dictionary[kCGWindowOwnerPID] = Number::int32(*ownerPID);
  if (layer) dictionary[kCGWindowLayer] = Number::int32(*layer);
  if (bounds) dictionary[kCGWindowBounds] = CGRectCreateDictionaryRepresentation(*bounds);
  if (name) dictionary[kCGWindowName] = *name;
  return dictionary;
}

void FakeWindowListService::addEntry(PropertyList entry, bool onScreen) {
  std::lock_guard lock(mutex_);
  entries_.push_back({std::move(entry), onScreen});
}

void FakeWindowListService::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

std::optional<PropertyList::Array> FakeWindowListService::copyWindowInfo(CGWindowListOption option, CGWindowID) const {
  std::lock_guard lock(mutex_);
  if (!available_) return std::nullopt;
  PropertyList::Array list;
  bool onScreenOnly = option.contains(CGWindowListOption::optionOnScreenOnly());
  for (const auto& entry : entries_) {
    if (!onScreenOnly || entry.onScreen) list.push_back(entry.value);
  }
  return list;
}

}  // namespace ApplicationServices::testing
