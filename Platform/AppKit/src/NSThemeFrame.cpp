#include "AppKit/NSThemeFrame.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// What the system's setters recorded, per window (held weakly).
struct WindowFlags {
  std::weak_ptr<const void> window;
  const NSWindow* address = nullptr;
  bool sharesParentFirstResponder = false;
  bool forcesMainAppearance = false;
};

std::vector<WindowFlags>& windowFlags() {
  // Never destroyed: main-thread state for the life of the process.
  static Foundation::NoDestructor<std::vector<WindowFlags>> flags;
  return *flags;
}

WindowFlags& flagsOf(NSWindow& window) {
  auto& all = windowFlags();
  std::erase_if(all, [](const WindowFlags& entry) { return entry.window.expired(); });
  auto found = std::find_if(all.begin(), all.end(), [&window](const WindowFlags& entry) {
    return entry.address == &window && !entry.window.expired();
  });
  if (found != all.end()) return *found;
  all.push_back(WindowFlags{std::weak_ptr<const void>(window.weak_from_this()), &window});
  return all.back();
}

const WindowFlags* findFlags(const NSWindow& window) {
  for (const auto& entry : windowFlags()) {
    if (entry.address == &window && !entry.window.expired()) return &entry;
  }
  return nullptr;
}

}  // namespace

// The system's implementations of the frame view's and the window's
// private methods, defined in the registry once.
struct NSThemeFrameSystem {
  static void define(PrivateApi& api) {
    std::function<Foundation::CGFloat(NSThemeFrame&)> radius = [](NSThemeFrame&) {
      return NSThemeFrame::kSystemCornerRadius;
    };
    api.defineMethod("NSThemeFrame", "_cornerRadius", radius);
    api.defineMethod("NSThemeFrame", "_getCachedDefaultWindowCornerRadius", radius);
    api.defineMethod<void(NSThemeFrame&)>("NSThemeFrame", "_updateButtons",
                                          [](NSThemeFrame& frame) { ++frame.systemButtonUpdates_; });
    api.defineMethod<bool(NSThemeFrame&)>("NSThemeFrame", "_shouldFlipTrafficLightsForRTL",
                                          [](NSThemeFrame& frame) { return frame.rightToLeft_; });
    // A double click on the title bar zooms the window (the system's default
    // title-bar action); any other press is not the frame's to handle.
    api.defineMethod<void(NSThemeFrame&, const NSEvent&)>(
        "NSThemeFrame", "_handlePossibleDoubleClickForEvent:", [](NSThemeFrame& frame, const NSEvent& event) {
          if (event.type != NSEvent::EventType::leftMouseDown || event.clickCount != 2) return;
          if (auto window = frame.window()) window->zoom();
        });
    api.defineMethod<void(NSWindow&, bool)>("NSWindow",
                                            "_setSharesParentFirstResponder:", [](NSWindow& window, bool value) {
                                              flagsOf(window).sharesParentFirstResponder = value;
                                            });
    api.defineMethod<void(NSWindow&, bool)>("NSWindow", "_setForceMainAppearance:", [](NSWindow& window, bool value) {
      flagsOf(window).forcesMainAppearance = value;
    });
  }
};

namespace private_api_detail {
// Called by the registry when it is made.
void defineThemeFrameMethods(PrivateApi& api) { NSThemeFrameSystem::define(api); }
}  // namespace private_api_detail

NSThemeFrame::NSThemeFrame(const std::shared_ptr<NSWindow>& window) : window_(window) {
  Dispatch::preconditionMainThread("NSThemeFrame");
}

Foundation::CGFloat NSThemeFrame::cornerRadius(std::string_view selector) {
  Dispatch::preconditionMainThread("NSThemeFrame");
  return PrivateApi::shared().send<Foundation::CGFloat(NSThemeFrame&)>("NSThemeFrame", selector, *this);
}

void NSThemeFrame::updateButtons() {
  Dispatch::preconditionMainThread("NSThemeFrame");
  PrivateApi::shared().send<void(NSThemeFrame&)>("NSThemeFrame", "_updateButtons", *this);
}

bool NSThemeFrame::shouldFlipTrafficLightsForRTL() {
  Dispatch::preconditionMainThread("NSThemeFrame");
  return PrivateApi::shared().send<bool(NSThemeFrame&)>("NSThemeFrame", "_shouldFlipTrafficLightsForRTL", *this);
}

bool NSWindowPrivateState::sharesParentFirstResponder(const NSWindow& window) {
  Dispatch::preconditionMainThread("NSThemeFrame");
  const auto* flags = findFlags(window);
  return flags != nullptr && flags->sharesParentFirstResponder;
}

bool NSWindowPrivateState::forcesMainAppearance(const NSWindow& window) {
  Dispatch::preconditionMainThread("NSThemeFrame");
  const auto* flags = findFlags(window);
  return flags != nullptr && flags->forcesMainAppearance;
}

}  // namespace AppKit
