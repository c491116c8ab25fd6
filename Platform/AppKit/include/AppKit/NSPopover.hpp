#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/NSObject.hpp"
#include "QuartzCore/CGPath.hpp"

namespace AppKit {

class NSViewController;

// The side of a rectangle (the platform's values).
enum class NSRectEdge : std::uint64_t { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// When a popover closes by itself (the platform's values): never
// (application-defined), at any click outside it, or at a click outside
// its application.
enum class NSPopoverBehavior : std::int64_t { applicationDefined = 0, transient = 1, semitransient = 2 };

// The window a popover shows in (the framework's private
// "_NSPopoverWindow"): a panel at the pop-up menu level whose content view
// is the popover's content.
class NSPopoverWindow final : public NSPanel {
 public:
  explicit NSPopoverWindow(Foundation::CGRect frame) : NSPanel(frame, {}, NSPopUpMenuWindowLevel) {}
  std::string className() const override { return "_NSPopoverWindow"; }
};

// A popover: the content of a view controller in a window of its own,
// anchored to a rectangle of a view. Shown, it sits on the side of the
// rectangle it prefers when it fits on the rectangle's screen there, else
// on the opposite side, centred along that side; the window is kept (and
// keeps the popover) until `close`. It is also the object its frame view
// asks whether it was detached, and its window reaches it through the
// window's private "_popover" key. Its private keys ("_popoverWindow",
// "_positioningView", "anchorEdge", "shouldHideAnchor") are read and
// written by key-value coding. The system's classes of popovers derive
// from it. Made shared; main thread only.
class NSPopover : public Foundation::NSObject {
 public:
  NSPopover() = default;
  ~NSPopover() override;

  std::string className() const override { return "NSPopover"; }

  const std::shared_ptr<NSViewController>& contentViewController() const { return contentViewController_; }
  void setContentViewController(std::shared_ptr<NSViewController> controller);
  // The content's size (zero: the content view's own size); a shown
  // popover is placed again for it.
  Foundation::CGSize contentSize() const { return contentSize_; }
  void setContentSize(Foundation::CGSize size);
  NSPopoverBehavior behavior() const { return behavior_; }
  void setBehavior(NSPopoverBehavior behavior) { behavior_ = behavior; }
  bool animates() const { return animates_; }
  void setAnimates(bool animates) { animates_ = animates; }
  bool isShown() const { return shown_; }
  // The rectangle and view it is anchored to (the view held weakly).
  Foundation::CGRect positioningRect() const { return positioningRect_; }
  std::shared_ptr<NSView> positioningView() const { return positioningView_.lock(); }

  // Shows the content against `rect` of `view` (which must be in a window:
  // else nothing happens), on `preferredEdge` of it when it fits there.
  // Overridable, as the platform's "showRelativeToRect:ofView:preferredEdge:".
  virtual void show(Foundation::CGRect rect, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge);
  // Orders the popover's window out and closes it. Overridable.
  virtual void close();

  bool isDetached() const { return detached_; }
  void setDetached(bool detached) { detached_ = detached; }

  // Shows the popover in `window`: the window's "_popover" then answers it.
  void showInWindow(const std::shared_ptr<NSWindow>& window);
  std::shared_ptr<NSWindow> window() const { return window_.lock(); }

  // The popover shown in `window`, through its private key; nothing for a
  // window that shows none.
  static std::shared_ptr<NSPopover> popoverOfWindow(const NSWindow& window);

 protected:
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  // Sizes and places the shown window against the positioning rectangle.
  void place();

  std::shared_ptr<NSViewController> contentViewController_;
  Foundation::CGSize contentSize_{0, 0};
  NSPopoverBehavior behavior_ = NSPopoverBehavior::applicationDefined;
  bool animates_ = true;
  bool shown_ = false;
  Foundation::CGRect positioningRect_;
  std::weak_ptr<NSView> positioningView_;
  NSRectEdge preferredEdge_ = NSRectEdge::maxY;
  std::optional<NSRectEdge> anchorEdge_;
  bool shouldHideAnchor_ = false;
  std::shared_ptr<NSPopoverWindow> popoverWindow_;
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
