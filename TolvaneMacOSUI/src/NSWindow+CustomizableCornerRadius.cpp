#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"

#include <string>

#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "FrameViewHook.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::MacOSUI::NSWindow {

namespace {

constexpr std::string_view kCornerRadiusReplacement = "tolvane_NSThemeFrame_cornerRadius";

// The window's own radius when its class gives one, else the system's
// (reached through the replacement's own selector after the exchange).
Foundation::CGFloat replacementCornerRadius(AppKit::NSThemeFrame& frame) {
  Dispatch::preconditionMainThread("The frame-view hooks");
  if (auto window = frame.window()) {
    if (const auto* customizable = dynamic_cast<const CustomizableCornerRadius*>(window.get())) {
      if (auto radius = customizable->cornerRadius()) return *radius;
    }
  }
  return AppKit::PrivateApi::shared().send<Foundation::CGFloat(AppKit::NSThemeFrame&)>("NSThemeFrame",
                                                                                       kCornerRadiusReplacement, frame);
}

}  // namespace

void installCornerRadiusSwizzle(const SystemVersionCheck& systemIsAtLeast) {
  std::string selector =
      systemIsAtLeast && systemIsAtLeast(27) ? "_getCachedDefaultWindowCornerRadius" : "_cornerRadius";
  detail::FrameViewHook hook{
      "NSWindow.installCornerRadiusSwizzle",
      "NSThemeFrame",
      selector,
      kCornerRadiusReplacement,
      {"Cannot find NSThemeFrame class", Log::Submission{"macos", "ui", "nswindow", "swizzle", "nsthemeframe"}},
      {"Cannot find selector method on NSThemeFrame", Log::Submission{"macos", "ui", "nswindow", "swizzle", selector}},
      {"Cannot find tolvane_NSThemeFrame_cornerRadius method on NSView", Log::Submission(false)},
  };
  detail::installOnce(hook, [] {
    AppKit::PrivateApi::shared().defineMethod<Foundation::CGFloat(AppKit::NSThemeFrame&)>(
        "NSView", kCornerRadiusReplacement, replacementCornerRadius);
  });
}

}  // namespace tolvane::MacOSUI::NSWindow
