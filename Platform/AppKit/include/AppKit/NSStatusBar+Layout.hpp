#pragma once

#include <cstdint>
#include <optional>

#include "AppKit/NSMenu.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {

// What a window server connection that lays out the status bar answers
// besides `WindowServerConnection`: where it places the button of this
// application's status item `statusItem` now, in screen coordinates; none
// while it shows nowhere (a synchronous question). A connection without it
// places no button (`NSStatusBarButton::windowFrame` is then none).
class StatusItemFrameSource {
 public:
  virtual ~StatusItemFrameSource() = default;
  virtual std::optional<Foundation::CGRect> statusItemButtonFrame(std::uint64_t statusItem) = 0;
};

// The height of the menu bar that shows `menu` (`menuBarHeight`): the status
// bar's thickness for the shared application's main menu, 0 for any other.
// Main thread only.
double menuBarHeight(const NSMenu& menu);

}  // namespace AppKit
