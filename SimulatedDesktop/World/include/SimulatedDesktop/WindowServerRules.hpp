#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

// The window server's rules, each in one place. They work on the world's
// records and nothing else, so a later desktop backend keeps them.

// Returns where a window of `level` goes when it is ordered to the front of
// `frontToBack` (which does not hold it): in front of every window of its
// level or below, behind every window of a higher level. So the order is by
// level, then by recency within a level.
std::size_t frontPosition(std::span<const Window> frontToBack, std::int32_t level);

// Returns whether a window shows on a screen (the occlusion rule). A window
// shows when all of these hold:
//  - it is ordered in;
//  - it is on every space, or on the current space of its space's display;
//  - its frame meets the frame of a screen that exists;
//  - the windows in front of it that show on the same space and are opaque
//    (opaque content and an alpha of 1) do not cover its whole frame
//    between them.
// An empty frame is never covered, as the platform keeps a zero-size
// window visible. `index` is the window's place in `frontToBack`.
bool isWindowVisible(std::span<const Window> frontToBack, std::size_t index, std::span<const Screen> screens);

}  // namespace SimulatedDesktop
