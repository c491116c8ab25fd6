#include "AppKit/NSPopover.hpp"

#include <algorithm>
#include <any>
#include <functional>
#include <vector>

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// Which popover each window shows (both held weakly); main thread only,
// never destroyed.
struct Shown {
  std::weak_ptr<NSWindow> window;
  std::weak_ptr<NSPopover> popover;
};
std::vector<Shown>& shownPopovers() {
  static Foundation::NoDestructor<std::vector<Shown>> shown;
  return *shown;
}

}  // namespace

namespace private_api_detail {

// The system's popover frame method and the two private keys.
void definePopoverMethods(PrivateApi& api) {
  api.defineMethod<QuartzCore::CGPath(NSPopoverFrame&, Foundation::CGRect)>(
      "NSPopoverFrame", "_copyFrameMaskPathInRect:", [](NSPopoverFrame&, Foundation::CGRect rect) {
        return QuartzCore::CGPath::withRoundedRect(rect, NSPopoverFrame::kSystemCornerRadius,
                                                   NSPopoverFrame::kSystemCornerRadius);
      });
  api.defineKey<NSPopoverFrame>("NSPopoverFrame", "anchorSize", [](const NSPopoverFrame& frame) {
    return frame.anchorSize() ? std::any(*frame.anchorSize()) : std::any();
  });
  api.defineKey<NSWindow>("NSWindow", "_popover", [](const NSWindow& window) {
    for (const auto& entry : shownPopovers()) {
      auto shownWindow = entry.window.lock();
      if (shownWindow.get() != &window) continue;
      if (auto popover = entry.popover.lock()) return std::any(popover);
    }
    return std::any();
  });
}

}  // namespace private_api_detail

void NSPopover::showInWindow(const std::shared_ptr<NSWindow>& window) {
  Dispatch::preconditionMainThread("NSPopover");
  window_ = window;
  auto& shown = shownPopovers();
  std::erase_if(shown, [&window](const Shown& entry) {
    auto known = entry.window.lock();
    return !known || known == window || entry.popover.expired();
  });
  if (window) shown.push_back(Shown{window, weak_from_this()});
}

std::shared_ptr<NSPopover> NSPopover::popoverOfWindow(const NSWindow& window) {
  Dispatch::preconditionMainThread("NSPopover");
  auto value = PrivateApi::shared().valueForKey("NSWindow", window, "_popover");
  const auto* popover = std::any_cast<std::shared_ptr<NSPopover>>(&value);
  return popover != nullptr ? *popover : nullptr;
}

NSPopoverFrame::NSPopoverFrame(const std::shared_ptr<NSWindow>& window) : window_(window) {
  Dispatch::preconditionMainThread("NSPopover");
}

QuartzCore::CGPath NSPopoverFrame::frameMaskPath(Foundation::CGRect rect) {
  Dispatch::preconditionMainThread("NSPopover");
  return PrivateApi::shared().send<QuartzCore::CGPath(NSPopoverFrame&, Foundation::CGRect)>(
      "NSPopoverFrame", "_copyFrameMaskPathInRect:", *this, rect);
}

}  // namespace AppKit
