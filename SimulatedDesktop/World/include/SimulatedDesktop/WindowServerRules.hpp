#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

// The window server's rules, each in one place. They work on the world's
// records and nothing else, so a later desktop backend keeps them.

// Returns where a window of `level` goes when it is ordered to the front of
// `frontToBack` (which does not hold it): in front of every window of its
// level or below, behind every window of a higher level. So the order is by
// level, then by recency within a level.
std::size_t frontPosition(std::span<const Window> frontToBack, std::int32_t level);

// Returns the space a window takes when it is ordered to the front (the
// collection-behaviour rule): nothing (every space) for a window that joins
// all spaces; the active space for one that moves to the active space; its
// space as it was while it stays ordered in (`wasOrderedIn`); else the
// current space of the screen its frame meets (`spaceOfFrame`), the space
// it was ordered in on.
std::optional<SpaceID> spaceWhenOrderedFront(const Window& window, bool wasOrderedIn,
                                             std::optional<SpaceID> activeSpace, std::optional<SpaceID> spaceOfFrame);

// The work an occlusion pass did, for tests that pin how it grows with the
// window count: each rectangle compared with another and each node of the
// sweep's count tree visited is one step.
struct OcclusionWork {
  std::uint64_t steps = 0;
};

// Returns whether a window shows on a screen (the occlusion rule). A window
// shows when all of these hold:
//  - it is ordered in, and its application is not hidden (`hiddenOwners`
//    holds the pids of the hidden applications);
//  - it is on every space, or on the current space of its space's display;
//  - its frame meets the frame of a screen that exists;
//  - the windows in front of it that show on the same space and are opaque
//    (opaque content and an alpha of 1) do not cover its whole frame
//    between them.
// An empty frame is never covered, as the platform keeps a zero-size
// window visible. `index` is the window's place in `frontToBack`.
bool isWindowVisible(std::span<const Window> frontToBack, std::size_t index, std::span<const Screen> screens,
                     const std::set<pid_t>& hiddenOwners);

// Returns, for each window of `frontToBack`, whether it shows: the same rule
// as `isWindowVisible`, for the whole list at once. Each window is compared
// with the opaque windows in front of it only, so a list of N windows costs
// O(N² log N) steps at most (the coverage of one window by k others is one
// sweep over their 2k edges), and a window that one other covers whole
// costs no sweep at all. `work`, when given, counts the steps.
std::vector<bool> visibleWindows(std::span<const Window> frontToBack, std::span<const Screen> screens,
                                 const std::set<pid_t>& hiddenOwners, OcclusionWork* work = nullptr);

}  // namespace SimulatedDesktop
