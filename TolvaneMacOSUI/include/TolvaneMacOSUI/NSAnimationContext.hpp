#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSView.hpp"
#include "QuartzCore/CAMediaTimingFunction.hpp"

namespace tolvane::MacOSUI {

// `NSView.AutoresizingMask.flexibleSize`: flexible width and height (18).
inline constexpr AppKit::NSAutoresizingMaskOptions kFlexibleSize{18};

// The identifiers of three web-view context-menu items.
inline constexpr std::string_view kCopyLinkWithHighlightIdentifier = "WKMenuItemIdentifierCopyLinkWithHighlight";
inline constexpr std::string_view kInspectElementIdentifier = "WKMenuItemIdentifierInspectElement";
inline constexpr std::string_view kReloadIdentifier = "WKMenuItemIdentifierReload";

namespace NSAnimationContext {

// `performWithoutAnimation(_:)`: runs `body` in an animation group of
// duration 0, so its changes apply without implicit animation. Main actor.
void performWithoutAnimation(const std::function<void()>& body);

// `animate(duration:timingFunctionName:allowsImplicitAnimation:animations:completion:)`:
// an animation group with `duration` (seconds), the timing function of
// `timingFunctionName` (none for a name the framework lacks), the implicit
// animation flag and `completion` (none: no handler), running `animations`.
void animate(double duration, std::string_view timingFunctionName, bool allowsImplicitAnimation,
             const std::function<void()>& animations, std::function<void()> completion = {});
// The same with a ready timing function.
void animate(double duration, const QuartzCore::CAMediaTimingFunction& timingFunction, bool allowsImplicitAnimation,
             const std::function<void()>& animations, std::function<void()> completion = {});

}  // namespace NSAnimationContext

}  // namespace tolvane::MacOSUI
