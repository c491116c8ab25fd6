#pragma once

#include <optional>

#include "AppKit/NSColor.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {

// The shadow a view casts (recorded, not drawn): its colour (nothing: the
// platform's black at a third), offset and blur radius. A plain value.
struct NSShadow {
  std::optional<NSColor> shadowColor;
  Foundation::CGSize shadowOffset;
  Foundation::CGFloat shadowBlurRadius = 0;
};

}  // namespace AppKit
