#include "TolvaneMacOSUI/Swizzles.hpp"

#include "TolvaneMacOSUI/NSPopover+CustomizableCornerRadius.hpp"
#include "TolvaneMacOSUI/NSWindow+RTLFlipping.hpp"
#include "TolvaneMacOSUI/NSWindow+TrafficLightButtonsHiding.hpp"

namespace tolvane::MacOSUI {

void FrameViewSwizzles::installWindowCornerRadiusSwizzle() { NSWindow::installCornerRadiusSwizzle(systemIsAtLeast_); }

void FrameViewSwizzles::installTrafficLightButtonsHidingSwizzle() {
  NSWindow::installTrafficLightButtonsHidingSwizzle();
}

void FrameViewSwizzles::installRTLFlippingSwizzle() { NSWindow::installRTLFlippingSwizzle(); }

void FrameViewSwizzles::installPopoverCornerRadiusSwizzle() { NSPopover::installCornerRadiusSwizzle(); }

}  // namespace tolvane::MacOSUI
