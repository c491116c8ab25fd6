#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "TolvaneLog/Domain.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::MacOSUI {

// The UI kit's method exchanges on private classes of the application
// framework, which the launch installs before any window exists. Each
// installs once per process, on first use; when the class or a method is
// missing it logs and leaves the framework unchanged. Main actor.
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

// The exchanges until the UI kit arrives: each call does nothing, and the
// first call of each logs one info record "<step> not available yet" in
// `Domain` (the application passes its own, "macos-app"). Safe from any
// thread.
template <Log::DomainType Domain>
class PlaceholderSwizzles final : public Swizzles {
 public:
  void installWindowCornerRadiusSwizzle() override { notice(cornerRadius_, "NSWindow.installCornerRadiusSwizzle"); }
  void installTrafficLightButtonsHidingSwizzle() override {
    notice(trafficLights_, "NSWindow.installTrafficLightButtonsHidingSwizzle");
  }
  void installRTLFlippingSwizzle() override { notice(rightToLeft_, "NSWindow.installRTLFlippingSwizzle"); }
  void installPopoverCornerRadiusSwizzle() override {
    notice(popoverCornerRadius_, "NSPopover.installCornerRadiusSwizzle");
  }

 private:
  static void notice(std::atomic<bool>& noticed, std::string_view step) {
    if (noticed.exchange(true)) return;
    Log::logger::info(Domain{}, std::string(step) + " not available yet");
  }

  std::atomic<bool> cornerRadius_{false};
  std::atomic<bool> trafficLights_{false};
  std::atomic<bool> rightToLeft_{false};
  std::atomic<bool> popoverCornerRadius_{false};
};

}  // namespace tolvane::MacOSUI
