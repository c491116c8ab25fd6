#include "SimulatedDesktop/SimulatedWindowList.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

SimulatedWindowList::SimulatedWindowList(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("A simulated window list needs a world link");
}

ApplicationServices::CGWindowInfo SimulatedWindowList::platformEntry(const WindowListEntry& entry) {
  ApplicationServices::CGWindowInfo info;
  info.number = entry.number;
  info.ownerPID = entry.ownerPID;
  info.layer = entry.layer;
  info.bounds = entry.bounds;
  info.name = entry.name;
  return info;
}

std::optional<std::vector<ApplicationServices::CGWindowInfo>> SimulatedWindowList::copyWindowInfo(
    ApplicationServices::CGWindowListOption option) const {
  bool onScreenOnly = option.contains(ApplicationServices::CGWindowListOption::optionOnScreenOnly());
  auto list =
      link_->query("copyWindowInfo", [onScreenOnly](World& world) -> std::optional<std::vector<WindowListEntry>> {
        if (world.screens().empty()) return std::nullopt;
        return world.windowList(onScreenOnly);
      });
  if (!list) return std::nullopt;
  std::vector<ApplicationServices::CGWindowInfo> entries;
  entries.reserve(list->size());
  for (const auto& entry : *list) entries.push_back(platformEntry(entry));
  return entries;
}

}  // namespace SimulatedDesktop
