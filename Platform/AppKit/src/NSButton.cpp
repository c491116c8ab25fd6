#include "AppKit/NSButton.hpp"

#include "Dispatch/MainThreadPrecondition.hpp"

namespace AppKit {

void NSButton::performClick() {
  Dispatch::preconditionMainThread("NSButton");
  if (!enabled_) return;
  if (type_ == NSButtonType::switchButton) {
    state_ = state_ == NSControlStateValue::on ? NSControlStateValue::off : NSControlStateValue::on;
  }
  // A copy: the action may replace itself or let go of the button.
  auto action = action_;
  // Owned while it runs, when it is owned at all.
  auto self = sharedView();
  if (action) action(*this);
}

void NSButton::mouseDown(const NSEvent& /*event*/) {
  Dispatch::preconditionMainThread("NSButton");
  // The press and the release that follow it come to the button itself.
  pressed_ = enabled_;
}

void NSButton::mouseUp(const NSEvent& event) {
  Dispatch::preconditionMainThread("NSButton");
  if (!pressed_) return;
  pressed_ = false;
  // A release outside the button gives the click up, as on the platform.
  auto point = convertPointFromView(event.locationInWindow, nullptr);
  auto area = bounds();
  if (point.x < area.origin.x || point.y < area.origin.y || point.x > area.origin.x + area.size.width ||
      point.y > area.origin.y + area.size.height) {
    return;
  }
  performClick();
}

}  // namespace AppKit
