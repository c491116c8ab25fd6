#pragma once

#include <utility>

#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"

namespace tolvane::MacOSUI {

// The UI kit's method exchanges on private classes of the application
// framework, which the launch installs before any window exists. Each
// installs once per process, on first use; when the class or a method is
// missing it logs and leaves the framework unchanged. Main actor. The
// application's delegate calls them through this interface, so its tests
// record the calls.
class Swizzles {
 public:
  virtual ~Swizzles() = default;

  // `NSWindow.installCornerRadiusSwizzle`: the window corner radius.
  virtual void installWindowCornerRadiusSwizzle() = 0;
  // `NSWindow.installTrafficLightButtonsHidingSwizzle`: hiding the
  // traffic-light buttons.
  virtual void installTrafficLightButtonsHidingSwizzle() = 0;
  // `NSWindow.installRTLFlippingSwizzle`: the right-to-left flipping of the
  // traffic-light buttons.
  virtual void installRTLFlippingSwizzle() = 0;
  // `NSPopover.installCornerRadiusSwizzle`: the popover corner radius.
  virtual void installPopoverCornerRadiusSwizzle() = 0;
};

// The four exchanges of the UI kit on the framework's private frame views
// (`NSWindow.installCornerRadiusSwizzle` and the others), as the launch
// installs them. `systemIsAtLeast` answers the platform's version for the
// corner-radius hook. Each installer runs once per process; later calls do
// nothing. Main actor.
class FrameViewSwizzles final : public Swizzles {
 public:
  explicit FrameViewSwizzles(SystemVersionCheck systemIsAtLeast) : systemIsAtLeast_(std::move(systemIsAtLeast)) {}

  void installWindowCornerRadiusSwizzle() override;
  void installTrafficLightButtonsHidingSwizzle() override;
  void installRTLFlippingSwizzle() override;
  void installPopoverCornerRadiusSwizzle() override;

 private:
  SystemVersionCheck systemIsAtLeast_;
};

}  // namespace tolvane::MacOSUI
