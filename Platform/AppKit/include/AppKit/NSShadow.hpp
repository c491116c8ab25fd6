#pragma once

#include <optional>

#include "AppKit/NSColor.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {

// A shadow as a view casts it: its colour (none: the platform's, black at a
// third), its offset and its blur radius. A plain value; the simulation
// draws nothing, so a view only keeps it.
struct NSShadow {
  std::optional<NSColor> shadowColor;
  Foundation::CGSize shadowOffset{0, 0};
  Foundation::CGFloat shadowBlurRadius = 0;
};

}  // namespace AppKit
