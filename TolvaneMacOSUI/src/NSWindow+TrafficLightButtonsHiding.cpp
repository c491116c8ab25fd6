#include "TolvaneMacOSUI/NSWindow+TrafficLightButtonsHiding.hpp"

#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "FrameViewHook.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::MacOSUI::NSWindow {

namespace {

constexpr std::string_view kTrafficLightReplacement = "tolvane_NSThemeFrame_updateButtons";

// Skips the update for windows that keep their own buttons.
void replacementUpdateButtons(AppKit::NSThemeFrame& frame) {
  Dispatch::preconditionMainThread("The frame-view hooks");
  if (auto window = frame.window(); window && dynamic_cast<const TrafficLightButtonsHiding*>(window.get())) return;
  AppKit::PrivateApi::shared().send<void(AppKit::NSThemeFrame&)>("NSThemeFrame", kTrafficLightReplacement, frame);
}

}  // namespace

void installTrafficLightButtonsHidingSwizzle() {
  detail::FrameViewHook hook{
      "NSWindow.installTrafficLightButtonsHidingSwizzle",
      "NSThemeFrame",
      "_updateButtons",
      kTrafficLightReplacement,
      {"Cannot find NSThemeFrame class", Log::Submission{"macos", "ui", "nswindow", "swizzle", "nsthemeframe"}},
      {"Cannot find _updateButtons method on NSThemeFrame",
       Log::Submission{"macos", "ui", "nswindow", "swizzle", "_updateButtons"}},
      {"Cannot find tolvane_NSThemeFrame_updateButtons method on NSView", Log::Submission(false)},
  };
  detail::installOnce(hook, [] {
    AppKit::PrivateApi::shared().defineMethod<void(AppKit::NSThemeFrame&)>("NSView", kTrafficLightReplacement,
                                                                           replacementUpdateButtons);
  });
}

}  // namespace tolvane::MacOSUI::NSWindow
