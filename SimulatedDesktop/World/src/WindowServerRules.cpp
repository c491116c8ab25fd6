#include "SimulatedDesktop/WindowServerRules.hpp"

#include <algorithm>
#include <vector>

namespace SimulatedDesktop {

std::optional<SpaceID> spaceWhenOrderedFront(const Window& window, bool wasOrderedIn,
                                             std::optional<SpaceID> activeSpace, std::optional<SpaceID> spaceOfFrame) {
  constexpr std::uint64_t kCanJoinAllSpaces = 1ULL << 0;
  constexpr std::uint64_t kMoveToActiveSpace = 1ULL << 1;
  if ((window.collectionBehavior & kCanJoinAllSpaces) != 0) return std::nullopt;
  if ((window.collectionBehavior & kMoveToActiveSpace) != 0) return activeSpace ? activeSpace : window.space;
  if (wasOrderedIn) return window.space;
  return spaceOfFrame ? spaceOfFrame : window.space;
}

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

bool contains(const Box& outer, const Box& inner) {
  return outer.minX <= inner.minX && outer.minY <= inner.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY;
}

// Whether `boxes` (each meeting `target`, clipped to it) cover all of it
// between them. A sweep from the target's bottom edge to its top: the
// boxes' edges cut the target's width into columns, a count tree holds how
// many boxes cover each column between two edges along the way, and the
// target is covered when no column has a count of zero in any band. The
// cost is O(k log k) for k boxes.
class CoverCounts {
 public:
  CoverCounts(std::size_t columns, std::uint64_t& steps)
      : columns_(columns), minimum_(4 * columns, 0), added_(4 * columns, 0), steps_(steps) {}

  // Adds `delta` to the columns [first, last).
  void add(std::size_t first, std::size_t last, int delta) { add(1, 0, columns_, first, last, delta); }
  // The smallest count of any column.
  int minimum() const { return minimum_[1]; }

 private:
  void add(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t last, int delta) {
    // Depth log2(columns): the recursion is bounded by the box count.
    ++steps_;
    if (last <= low || high <= first) return;
    if (first <= low && high <= last) {
      added_[node] += delta;
      minimum_[node] += delta;
      return;
    }
    auto middle = low + (high - low) / 2;
    add(2 * node, low, middle, first, last, delta);
    add(2 * node + 1, middle, high, first, last, delta);
    minimum_[node] = added_[node] + std::min(minimum_[2 * node], minimum_[2 * node + 1]);
  }

  std::size_t columns_;
  std::vector<int> minimum_;
  std::vector<int> added_;
  std::uint64_t& steps_;
};

bool covered(const Box& target, const std::vector<Box>& boxes, std::uint64_t& steps) {
  std::vector<double> xs{target.minX, target.maxX};
  xs.reserve(2 * boxes.size() + 2);
  for (const auto& box : boxes) {
    xs.push_back(box.minX);
    xs.push_back(box.maxX);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto column = [&xs](double x) {
    return static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
  };
  struct Edge {
    double y;
    int delta;
    std::size_t first, last;
  };
  std::vector<Edge> edges;
  edges.reserve(2 * boxes.size());
  for (const auto& box : boxes) {
    auto first = column(box.minX);
    auto last = column(box.maxX);
    edges.push_back({box.minY, 1, first, last});
    edges.push_back({box.maxY, -1, first, last});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y < b.y; });
  // A band along the bottom that no box reaches is uncovered.
  if (edges.empty() || edges.front().y > target.minY) return false;
  CoverCounts counts(xs.size() - 1, steps);
  std::size_t next = 0;
  while (next < edges.size()) {
    double y = edges[next].y;
    while (next < edges.size() && edges[next].y == y) {
      const auto& edge = edges[next++];
      counts.add(edge.first, edge.last, edge.delta);
    }
    double above = next < edges.size() ? edges[next].y : target.maxY;
    if (above > y && counts.minimum() == 0) return false;
  }
  return true;
}

// Whether the opaque windows in front of a window (their extents, `above`)
// cover its whole frame between them. Each is compared with the frame once;
// one that covers it alone ends the comparison, else the ones that meet it,
// clipped to it, are swept.
bool coveredByWindowsAbove(const Box& frame, const std::vector<Box>& above, std::vector<Box>& meeting,
                           std::uint64_t& steps) {
  meeting.clear();
  for (const auto& box : above) {
    ++steps;
    if (!meets(box, frame)) continue;
    if (contains(box, frame)) return true;
    meeting.push_back(Box{std::max(box.minX, frame.minX), std::max(box.minY, frame.minY),
                          std::min(box.maxX, frame.maxX), std::min(box.maxY, frame.maxY)});
  }
  return !meeting.empty() && covered(frame, meeting, steps);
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
bool placedOnScreen(const Window& window, std::span<const Screen> screens, const std::set<pid_t>& hiddenOwners) {
  return window.orderedIn && !hiddenOwners.contains(window.owner) && onShownSpace(window, screens) &&
         onExistingScreen(boxOf(window.frame), screens);
}

// Whether a placed window hides what lies behind it.
bool covers(const Window& window) { return window.opaque && !(window.alpha < 1); }

}  // namespace

std::size_t frontPosition(std::span<const Window> frontToBack, std::int32_t level) {
  auto it = std::find_if(frontToBack.begin(), frontToBack.end(),
                         [level](const Window& window) { return window.level <= level; });
  return static_cast<std::size_t>(it - frontToBack.begin());
}

bool isWindowVisible(std::span<const Window> frontToBack, std::size_t index, std::span<const Screen> screens,
                     const std::set<pid_t>& hiddenOwners) {
  if (index >= frontToBack.size()) return false;
  const Window& window = frontToBack[index];
  if (!placedOnScreen(window, screens, hiddenOwners)) return false;
  auto frame = boxOf(window.frame);
  if (isEmpty(frame)) return true;
  std::vector<Box> above;
  for (std::size_t front = 0; front < index; ++front) {
    const Window& other = frontToBack[front];
    if (!covers(other) || !placedOnScreen(other, screens, hiddenOwners)) continue;
    auto box = boxOf(other.frame);
    if (!isEmpty(box)) above.push_back(box);
  }
  std::vector<Box> meeting;
  std::uint64_t steps = 0;
  return !coveredByWindowsAbove(frame, above, meeting, steps);
}

std::vector<bool> visibleWindows(std::span<const Window> frontToBack, std::span<const Screen> screens,
                                 const std::set<pid_t>& hiddenOwners, OcclusionWork* work) {
  std::vector<bool> shown(frontToBack.size(), false);
  // The extents of the placed opaque windows passed so far: those in front
  // of the next window, the only ones that may cover it.
  std::vector<Box> above;
  std::vector<Box> meeting;
  std::uint64_t steps = 0;
  for (std::size_t index = 0; index < frontToBack.size(); ++index) {
    const Window& window = frontToBack[index];
    if (!placedOnScreen(window, screens, hiddenOwners)) continue;
    auto frame = boxOf(window.frame);
    if (isEmpty(frame)) {
      shown[index] = true;
      continue;
    }
    shown[index] = !coveredByWindowsAbove(frame, above, meeting, steps);
    if (covers(window)) above.push_back(frame);
  }
  if (work) work->steps += steps;
  return shown;
}

}  // namespace SimulatedDesktop
