#pragma once

#include <memory>

#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {

// The frame view of a titled window (the framework's private
// "NSThemeFrame"): it draws the window's corners and lays out its standard
// buttons. What it asks itself goes through its private methods in the
// private-interface registry (`PrivateApi`), so the UI kit's exchanges
// reach it: the corner radius getter ("_getCachedDefaultWindowCornerRadius"
// on systems from 27 on, "_cornerRadius" before), "_updateButtons" and
// "_shouldFlipTrafficLightsForRTL". Receivers of those methods are
// `NSThemeFrame&`. Holds its window weakly. Main thread only.
class NSThemeFrame : public std::enable_shared_from_this<NSThemeFrame> {
 public:
  // The radius the system gives every titled window here.
  static constexpr Foundation::CGFloat kSystemCornerRadius = 16;

  explicit NSThemeFrame(const std::shared_ptr<NSWindow>& window);

  std::shared_ptr<NSWindow> window() const { return window_.lock(); }

  // The radius the frame draws its window with, through the private getter
  // `selector` (the one of the running system).
  Foundation::CGFloat cornerRadius(std::string_view selector);
  // Updates the standard window buttons ("_updateButtons").
  void updateButtons();
  // Whether the standard window buttons are mirrored in a right-to-left
  // interface ("_shouldFlipTrafficLightsForRTL").
  bool shouldFlipTrafficLightsForRTL();

  // The system's own state: how often its button update ran, and the
  // interface's layout direction.
  int systemButtonUpdates() const { return systemButtonUpdates_; }
  bool isRightToLeft() const { return rightToLeft_; }
  void setRightToLeft(bool rightToLeft) { rightToLeft_ = rightToLeft; }

 private:
  friend struct NSThemeFrameSystem;
  std::weak_ptr<NSWindow> window_;
  int systemButtonUpdates_ = 0;
  bool rightToLeft_ = false;
};

// The private setters of a window as far as the system uses them
// ("_setSharesParentFirstResponder:" and "_setForceMainAppearance:",
// methods of "NSWindow" in the registry, receivers `NSWindow&`), and what
// the system's implementations recorded: a side table that holds its
// windows weakly. Main thread only.
struct NSWindowPrivateState {
  static bool sharesParentFirstResponder(const NSWindow& window);
  static bool forcesMainAppearance(const NSWindow& window);
};

}  // namespace AppKit
