#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// The width the status bar gives an item: its length in points, a square
// one as wide as the bar is high, a variable one as wide as its image
// (one bar height) and its title (7 points a character).
double statusBarItemWidth(const StatusItemRecord& item) {
  constexpr double kSquareLength = -2;
  if (std::isfinite(item.length) && item.length >= 0) return item.length;
  if (item.length == kSquareLength) return WorldApplicationLayer::kStatusBarThickness;
  double width = item.imageName ? WorldApplicationLayer::kStatusBarThickness : 0;
  // Characters, not bytes: continuation bytes of UTF-8 are not counted.
  auto characters = std::count_if(item.title.begin(), item.title.end(),
                                  [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U; });
  width += 7.0 * static_cast<double>(characters);
  return width > 0 ? width : WorldApplicationLayer::kStatusBarThickness;
}

struct StatusBarPlace {
  double position = 0;
  pid_t pid = 0;
  std::size_t index = 0;
  std::uint64_t id = 0;
  double width = 0;
};

}  // namespace

std::optional<Foundation::CGRect> WorldApplicationLayer::statusItemFrame(pid_t pid, std::uint64_t statusItem) const {
  World::Access access(world_);
  access.checkOnQueue();
  const auto& screens = access.screens();
  if (screens.empty()) return std::nullopt;
  std::vector<StatusBarPlace> places;
  for (const auto& [owner, items] : statusItems_) {
    for (std::size_t index = 0; index < items.size(); ++index) {
      const auto& item = items[index];
      if (!item.visible) continue;
      double position = item.preferredPosition && std::isfinite(*item.preferredPosition)
                            ? *item.preferredPosition
                            : std::numeric_limits<double>::infinity();
      places.push_back({position, owner, index, item.id, statusBarItemWidth(item)});
    }
  }
  std::stable_sort(places.begin(), places.end(), [](const StatusBarPlace& a, const StatusBarPlace& b) {
    return std::tie(a.position, a.pid, a.index) < std::tie(b.position, b.pid, b.index);
  });
  const auto& main = screens.front().frame;
  double right = Foundation::CGRectGetMaxX(main);
  for (const auto& place : places) {
    double left = right - place.width;
    if (place.pid == pid && place.id == statusItem) {
      return Foundation::CGRect{{left, Foundation::CGRectGetMinY(main)}, {place.width, kStatusBarThickness}};
    }
    right = left;
  }
  return std::nullopt;
}

}  // namespace SimulatedDesktop
