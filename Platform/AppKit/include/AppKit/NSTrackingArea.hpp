#pragma once

#include <any>
#include <cstdint>
#include <memory>

#include "Foundation/Geometry.hpp"

namespace AppKit {

class NSResponder;

// The options of a tracking area (the platform's bits).
struct NSTrackingAreaOptions {
  std::uint64_t rawValue = 0;
  static constexpr NSTrackingAreaOptions mouseEnteredAndExited() { return {0x01}; }
  static constexpr NSTrackingAreaOptions mouseMoved() { return {0x02}; }
  static constexpr NSTrackingAreaOptions cursorUpdate() { return {0x04}; }
  static constexpr NSTrackingAreaOptions activeWhenFirstResponder() { return {0x10}; }
  static constexpr NSTrackingAreaOptions activeInKeyWindow() { return {0x20}; }
  static constexpr NSTrackingAreaOptions activeInActiveApp() { return {0x40}; }
  static constexpr NSTrackingAreaOptions activeAlways() { return {0x80}; }
  static constexpr NSTrackingAreaOptions assumeInside() { return {0x100}; }
  static constexpr NSTrackingAreaOptions inVisibleRect() { return {0x200}; }
  static constexpr NSTrackingAreaOptions enabledDuringMouseDrag() { return {0x400}; }
  constexpr bool contains(NSTrackingAreaOptions other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr NSTrackingAreaOptions operator|(NSTrackingAreaOptions a, NSTrackingAreaOptions b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(NSTrackingAreaOptions, NSTrackingAreaOptions) = default;
};

// A region of a view whose pointer events (entered, exited, moved) go to
// its owner. Its rectangle is in the view's coordinates; with the
// in-visible-rect option it follows the view's visible rectangle and the
// given one is ignored. The owner is held weakly. A plain object, shared
// by the view it is added to; main thread only.
class NSTrackingArea {
 public:
  NSTrackingArea(Foundation::CGRect rect, NSTrackingAreaOptions options, const std::shared_ptr<NSResponder>& owner,
                 std::any userInfo = {})
      : rect_(rect), options_(options), owner_(owner), userInfo_(std::move(userInfo)) {}

  Foundation::CGRect rect() const { return rect_; }
  NSTrackingAreaOptions options() const { return options_; }
  std::shared_ptr<NSResponder> owner() const { return owner_.lock(); }
  const std::any& userInfo() const { return userInfo_; }

 private:
  Foundation::CGRect rect_;
  NSTrackingAreaOptions options_;
  std::weak_ptr<NSResponder> owner_;
  std::any userInfo_;
};

}  // namespace AppKit
