#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/WindowServerConnection.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {

// The device description's key of a screen's display number.
inline constexpr const char* NSScreenNumberKey = "NSScreenNumber";
// Posted on the default centre when the screens changed (object: the
// shared application).
inline constexpr const char* NSApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";

// One screen of the desktop, as the application knows it: its frame and
// visible frame in screen coordinates (origin at the bottom left of the
// first screen, y upwards), its safe area and its device description. The
// application caches the window server's screens and renews them when the
// screens change; a screen object stays the same object while its display
// is attached, so screens compare by identity. Main thread only.
class NSScreen {
 public:
  explicit NSScreen(ScreenInfo info) : info_(std::move(info)) {}

  // The attached screens, the first the primary one (with the menu bar);
  // empty when none is attached.
  static std::vector<std::shared_ptr<NSScreen>> screens();
  // The screen of the key window, else the primary screen; nothing when no
  // screen is attached.
  static std::shared_ptr<NSScreen> main();

  Foundation::CGRect frame() const { return info_.frame; }
  Foundation::CGRect visibleFrame() const { return info_.visibleFrame; }
  Foundation::NSEdgeInsets safeAreaInsets() const { return info_.safeAreaInsets; }
  // The top strip's parts beside a camera housing; nothing without one.
  const std::optional<Foundation::CGRect>& auxiliaryTopLeftArea() const { return info_.auxiliaryTopLeftArea; }
  const std::optional<Foundation::CGRect>& auxiliaryTopRightArea() const { return info_.auxiliaryTopRightArea; }
  double backingScaleFactor() const { return info_.backingScaleFactor; }
  // The display's refresh rate, frames per second.
  double maximumFramesPerSecond() const { return info_.refreshRate; }
  // The display's name as the system shows it ("Built-in Retina Display").
  const std::string& localizedName() const { return info_.localizedName; }
  // "NSScreenNumber" (the display number, an unsigned 32-bit number),
  // "NSDeviceSize" and "NSDeviceResolution"-like facts are not modelled
  // beyond the number.
  CoreFoundation::PropertyList::Dictionary deviceDescription() const;

  // The window server's description of this screen.
  const ScreenInfo& info() const { return info_; }
  // Takes a renewed description of the same display.
  void update(ScreenInfo info) { info_ = std::move(info); }

 private:
  ScreenInfo info_;
};

// Whether the point lies in the rectangle as the framework tests a mouse
// location: in a rectangle that is not flipped the left and bottom edges
// are outside and the right edge too, the top edge inside (x in [minX,
// maxX), y in (minY, maxY]); flipped, y in [minY, maxY).
bool NSMouseInRect(Foundation::CGPoint point, const Foundation::CGRect& rect, bool flipped);

}  // namespace AppKit
