#pragma once

namespace tolvane::MacOSUI::NSWindow {

// `NSWindow.TrafficLightButtonsHiding`: a window class that keeps its
// standard window buttons as it set them up; adopting it is what counts:
// the frame view's button update is skipped for it, and the hook reads
// nothing of it.
class TrafficLightButtonsHiding {
 public:
  virtual ~TrafficLightButtonsHiding() = default;
  // Whether the window hides its buttons (for the adopter's own use).
  virtual bool trafficLightButtonsHidden() const { return true; }
};

// `NSWindow.installTrafficLightButtonsHidingSwizzle`: exchanges the frame
// view's "_updateButtons" with `tolvane_NSThemeFrame_updateButtons`, which
// does nothing for an adopter of `TrafficLightButtonsHiding` and runs the
// system's update otherwise. Once per process; failures are logged at
// debug level. Main actor.
void installTrafficLightButtonsHidingSwizzle();

}  // namespace tolvane::MacOSUI::NSWindow
