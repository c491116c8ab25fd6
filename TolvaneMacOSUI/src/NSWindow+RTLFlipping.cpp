#include "TolvaneMacOSUI/NSWindow+RTLFlipping.hpp"

#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "FrameViewHook.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::MacOSUI::NSWindow {

namespace {

constexpr std::string_view kRTLFlippingReplacement = "tolvane_NSThemeFrame_shouldFlipTrafficLightsForRTL";

}  // namespace

void installRTLFlippingSwizzle() {
  detail::FrameViewHook hook{
      "NSWindow.installRTLFlippingSwizzle",
      "NSThemeFrame",
      "_shouldFlipTrafficLightsForRTL",
      kRTLFlippingReplacement,
      {"Cannot find NSThemeFrame class", Log::Submission{"macos", "ui", "nswindow", "swizzle", "nsthemeframe"}},
      {"Cannot find swizzle method on NSThemeFrame",
       Log::Submission{"macos", "ui", "nswindow", "swizzle", "_shouldFlipTrafficLightsForRTL"}},
      {"Cannot find replacement swizzle method on NSView",
       Log::Submission{"macos", "ui", "nswindow", "swizzle", "tolvane_NSThemeFrame_shouldFlipTrafficLightsForRTL"}},
  };
  detail::installOnce(hook, [] {
    // The buttons stay on the left for every window; the system's answer is
    // never asked.
    AppKit::PrivateApi::shared().defineMethod<bool(AppKit::NSThemeFrame&)>(
        "NSView", kRTLFlippingReplacement, [](AppKit::NSThemeFrame&) {
          Dispatch::preconditionMainThread("The frame-view hooks");
          return false;
        });
  });
}

}  // namespace tolvane::MacOSUI::NSWindow
