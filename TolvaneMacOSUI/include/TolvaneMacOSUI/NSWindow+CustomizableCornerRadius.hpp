#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Foundation/Geometry.hpp"

namespace tolvane::MacOSUI {

// Answers whether the system is at least the given major version ("the
// system is at least macOS N"); the platform's version, as the world
// reports it.
using SystemVersionCheck = std::function<bool(std::int64_t major)>;

namespace NSWindow {

// `NSWindow.CustomizableCornerRadius`: a window class that gives its own
// corner radius. A value is the radius its frame draws it with; nothing
// keeps the system's.
class CustomizableCornerRadius {
 public:
  virtual ~CustomizableCornerRadius() = default;
  virtual std::optional<Foundation::CGFloat> cornerRadius() const = 0;
};

// `NSWindow.installCornerRadiusSwizzle`: exchanges the frame view's private
// radius getter ("_getCachedDefaultWindowCornerRadius" when the system is at
// least 27, "_cornerRadius" before) with `tolvane_NSThemeFrame_cornerRadius`,
// which answers the window's own radius when its class adopts
// `CustomizableCornerRadius` and gives one, else the system's. Once per
// process (behind its once-only initialiser); a missing class or method is
// logged at debug level and leaves the system's behaviour. Main actor.
void installCornerRadiusSwizzle(const SystemVersionCheck& systemIsAtLeast);

}  // namespace NSWindow

}  // namespace tolvane::MacOSUI
