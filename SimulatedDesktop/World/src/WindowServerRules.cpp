#include "SimulatedDesktop/WindowServerRules.hpp"

#include <algorithm>
#include <vector>

namespace SimulatedDesktop {

namespace {

using Foundation::CGRect;

struct Box {
  double minX, minY, maxX, maxY;
};

// The standardized extent of a rectangle (a negative size grows to the
// other side, as the platform's functions read it).
Box boxOf(const CGRect& rect) {
  double x1 = rect.origin.x;
  double x2 = rect.origin.x + rect.size.width;
  double y1 = rect.origin.y;
  double y2 = rect.origin.y + rect.size.height;
  return Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool isEmpty(const Box& box) { return box.maxX <= box.minX || box.maxY <= box.minY; }

bool meets(const Box& a, const Box& b) {
  return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

// Whether the boxes cover all of `target` between them: the plane is cut
// along every edge inside the target, and each cell must lie in some box.
bool covered(const Box& target, const std::vector<Box>& boxes) {
  std::vector<double> xs{target.minX, target.maxX};
  std::vector<double> ys{target.minY, target.maxY};
  for (const auto& box : boxes) {
    for (double x : {box.minX, box.maxX}) {
      if (x > target.minX && x < target.maxX) xs.push_back(x);
    }
    for (double y : {box.minY, box.maxY}) {
      if (y > target.minY && y < target.maxY) ys.push_back(y);
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      double midX = (xs[i] + xs[i + 1]) / 2;
      double midY = (ys[j] + ys[j + 1]) / 2;
      bool inSome = std::any_of(boxes.begin(), boxes.end(), [&](const Box& box) {
        return box.minX <= midX && midX <= box.maxX && box.minY <= midY && midY <= box.maxY;
      });
      if (!inSome) return false;
    }
  }
  return true;
}

// Whether the window is on a space that shows: every space, or the current
// space of the display that holds its space.
bool onShownSpace(const Window& window, std::span<const Screen> screens) {
  if (!window.space) return true;
  return std::any_of(screens.begin(), screens.end(),
                     [&](const Screen& screen) { return screen.currentSpace == *window.space; });
}

bool onExistingScreen(const Box& frame, std::span<const Screen> screens) {
  return std::any_of(screens.begin(), screens.end(), [&](const Screen& screen) {
    auto screenBox = boxOf(screen.frame);
    if (isEmpty(frame)) {
      return screenBox.minX <= frame.minX && frame.minX <= screenBox.maxX && screenBox.minY <= frame.minY &&
             frame.minY <= screenBox.maxY;
    }
    return meets(frame, screenBox);
  });
}

// Whether the window could show at all, in front of or behind others.
bool placedOnScreen(const Window& window, std::span<const Screen> screens) {
  return window.orderedIn && onShownSpace(window, screens) && onExistingScreen(boxOf(window.frame), screens);
}

}  // namespace

std::size_t frontPosition(std::span<const Window> frontToBack, std::int32_t level) {
  auto it = std::find_if(frontToBack.begin(), frontToBack.end(),
                         [level](const Window& window) { return window.level <= level; });
  return static_cast<std::size_t>(it - frontToBack.begin());
}

bool isWindowVisible(std::span<const Window> frontToBack, std::size_t index, std::span<const Screen> screens) {
  if (index >= frontToBack.size()) return false;
  const Window& window = frontToBack[index];
  if (!placedOnScreen(window, screens)) return false;
  auto frame = boxOf(window.frame);
  if (isEmpty(frame)) return true;
  std::vector<Box> coverers;
  for (std::size_t above = 0; above < index; ++above) {
    const Window& other = frontToBack[above];
    if (!other.opaque || other.alpha < 1 || !placedOnScreen(other, screens)) continue;
    auto box = boxOf(other.frame);
    if (!isEmpty(box) && meets(box, frame)) coverers.push_back(box);
  }
  return coverers.empty() || !covered(frame, coverers);
}

}  // namespace SimulatedDesktop
