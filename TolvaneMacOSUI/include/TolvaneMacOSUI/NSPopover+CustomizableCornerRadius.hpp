#pragma once

#include <optional>

#include "AppKit/NSPopover.hpp"
#include "Foundation/Geometry.hpp"
#include "QuartzCore/CGPath.hpp"

namespace tolvane::MacOSUI::NSPopover {

// `NSPopover.CustomizableCornerRadius`: a popover class that gives its own
// corner radius; nothing keeps the system's mask.
class CustomizableCornerRadius {
 public:
  virtual ~CustomizableCornerRadius() = default;
  virtual std::optional<Foundation::CGFloat> cornerRadius() const = 0;
};

// The anchor depth used when the frame has no readable "anchorSize".
inline constexpr Foundation::CGFloat kDefaultAnchorDepth = 13;

// The mask the replacement gives for the frame rectangle `rect`, a radius
// and the anchor depth a: `rect` inset by a on every side, at least 2a wide
// and high, with the radius for both corner sizes.
QuartzCore::CGPath roundedFrameMask(Foundation::CGRect rect, Foundation::CGFloat radius,
                                    Foundation::CGFloat anchorDepth);

// `NSPopover.installCornerRadiusSwizzle`: exchanges the popover frame's
// "_copyFrameMaskPathInRect:" with `tolvane_NSPopover_copyFrameMaskPathInRect:`,
// which masks an attached popover whose class adopts
// `CustomizableCornerRadius` and gives a radius with `roundedFrameMask`
// (the anchor depth from the frame's private "anchorSize", else 13) and
// keeps the system's mask in every other case (no window, no readable
// "_popover", a detached popover, no radius). Once per process; failures
// are logged at debug level. Main actor.
void installCornerRadiusSwizzle();

}  // namespace tolvane::MacOSUI::NSPopover
