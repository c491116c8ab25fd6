#include "TolvaneMacOSUI/NSPopover+CustomizableCornerRadius.hpp"

#include <algorithm>
#include <any>
#include <memory>

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NSException.hpp"
#include "FrameViewHook.hpp"

namespace tolvane::MacOSUI::NSPopover {

namespace {

using Foundation::CGFloat;
using Foundation::CGRect;

constexpr std::string_view kPopoverMaskReplacement = "tolvane_NSPopover_copyFrameMaskPathInRect:";

// The exception-safe key-value read: a raised exception or a value of
// another type gives nothing.
template <class Value, class Receiver>
std::optional<Value> safeValue(std::string_view className, const Receiver& receiver, std::string_view key) {
  try {
    auto value = AppKit::PrivateApi::shared().valueForKey(className, receiver, key);
    if (const auto* typed = std::any_cast<Value>(&value)) return *typed;
  } catch (const Foundation::NSException&) {
    // The key is missing on this system: the caller keeps the default.
  }
  return std::nullopt;
}

QuartzCore::CGPath systemMask(AppKit::NSPopoverFrame& frame, CGRect rect) {
  return AppKit::PrivateApi::shared().send<QuartzCore::CGPath(AppKit::NSPopoverFrame&, CGRect)>(
      "NSPopoverFrame", kPopoverMaskReplacement, frame, rect);
}

QuartzCore::CGPath replacementMask(AppKit::NSPopoverFrame& frame, CGRect rect) {
  Dispatch::preconditionMainThread("The frame-view hooks");
  auto window = frame.window();
  if (!window) return systemMask(frame, rect);
  auto popover = safeValue<std::shared_ptr<AppKit::NSPopover>>("NSWindow", *window, "_popover");
  if (!popover || !*popover || (*popover)->isDetached()) return systemMask(frame, rect);
  const auto* customizable = dynamic_cast<const CustomizableCornerRadius*>(popover->get());
  auto radius = customizable != nullptr ? customizable->cornerRadius() : std::nullopt;
  if (!radius) return systemMask(frame, rect);
  auto anchor = safeValue<Foundation::CGSize>("NSPopoverFrame", frame, "anchorSize");
  return roundedFrameMask(rect, *radius, anchor ? anchor->height : kDefaultAnchorDepth);
}

}  // namespace

QuartzCore::CGPath roundedFrameMask(CGRect rect, CGFloat radius, CGFloat anchorDepth) {
  auto standard = Foundation::CGRectStandardize(rect);
  CGRect inset{{standard.origin.x + anchorDepth, standard.origin.y + anchorDepth},
               {standard.size.width - 2 * anchorDepth, standard.size.height - 2 * anchorDepth}};
  CGRect rounded{inset.origin,
                 {std::max(inset.size.width, 2 * anchorDepth), std::max(inset.size.height, 2 * anchorDepth)}};
  return QuartzCore::CGPath::withRoundedRect(rounded, radius, radius);
}

void installCornerRadiusSwizzle() {
  detail::FrameViewHook hook{
      "NSPopover.installCornerRadiusSwizzle",
      "NSPopoverFrame",
      "_copyFrameMaskPathInRect:",
      kPopoverMaskReplacement,
      {"Cannot find NSPopoverFrame class", Log::Submission{"macos", "ui", "swizzle", "nspopoverframe"}},
      {"Cannot find _copyFrameMaskPathInRect method on NSPopoverFrame",
       Log::Submission{"macos", "ui", "swizzle", "nspopoverframe", "_copyFrameMaskPathInRect"}},
      {"Cannot find tolvane_NSPopover_copyFrameMaskPathInRect method on NSPopover", Log::Submission(false)},
  };
  detail::installOnce(hook, [] {
    AppKit::PrivateApi::shared().defineMethod<QuartzCore::CGPath(AppKit::NSPopoverFrame&, CGRect)>(
        "NSView", kPopoverMaskReplacement, replacementMask);
  });
}

}  // namespace tolvane::MacOSUI::NSPopover
