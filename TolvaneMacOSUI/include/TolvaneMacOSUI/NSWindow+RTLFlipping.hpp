#pragma once

namespace tolvane::MacOSUI::NSWindow {

// `NSWindow.installRTLFlippingSwizzle`: exchanges the frame view's
// "_shouldFlipTrafficLightsForRTL" with
// `tolvane_NSThemeFrame_shouldFlipTrafficLightsForRTL`, which always answers
// NO, so the standard window buttons stay on the left in right-to-left
// interfaces, on every window. Once per process; failures are logged at
// debug level. Main actor.
void installRTLFlippingSwizzle();

}  // namespace tolvane::MacOSUI::NSWindow
