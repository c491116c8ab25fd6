#pragma once

#include <memory>
#include <optional>

#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "QuartzCore/CGPath.hpp"

namespace AppKit {

// A popover as far as its frame view asks it: whether it was detached into
// a window of its own, and the window it shows in, which reaches it through
// the window's private "_popover" key. The system's classes of popovers
// derive from it. Made shared; holds its window weakly. Main thread only.
class NSPopover : public std::enable_shared_from_this<NSPopover> {
 public:
  virtual ~NSPopover() = default;

  bool isDetached() const { return detached_; }
  void setDetached(bool detached) { detached_ = detached; }

  // Shows the popover in `window`: the window's "_popover" then answers it.
  void showInWindow(const std::shared_ptr<NSWindow>& window);
  std::shared_ptr<NSWindow> window() const { return window_.lock(); }

  // The popover shown in `window`, through its private key; nothing for a
  // window that shows none.
  static std::shared_ptr<NSPopover> popoverOfWindow(const NSWindow& window);

 private:
  bool detached_ = false;
  std::weak_ptr<NSWindow> window_;
};

// The frame view of a popover's window (the framework's private
// "NSPopoverFrame"): it masks the window with the path its private
// "_copyFrameMaskPathInRect:" gives (receivers `NSPopoverFrame&`), and keeps
// the size of its anchor arrow under the private key "anchorSize". Holds its
// window weakly. Main thread only.
class NSPopoverFrame : public std::enable_shared_from_this<NSPopoverFrame> {
 public:
  // The system's own corner radius of popovers here.
  static constexpr Foundation::CGFloat kSystemCornerRadius = 8;

  explicit NSPopoverFrame(const std::shared_ptr<NSWindow>& window);

  std::shared_ptr<NSWindow> window() const { return window_.lock(); }
  const std::optional<Foundation::CGSize>& anchorSize() const { return anchorSize_; }
  void setAnchorSize(std::optional<Foundation::CGSize> size) { anchorSize_ = size; }

  // The mask for the frame rectangle `rect` ("_copyFrameMaskPathInRect:");
  // the caller owns the returned path.
  QuartzCore::CGPath frameMaskPath(Foundation::CGRect rect);

 private:
  std::weak_ptr<NSWindow> window_;
  std::optional<Foundation::CGSize> anchorSize_;
};

}  // namespace AppKit
