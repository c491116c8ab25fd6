/*
 * Places a window beside a rectangle of a view and records which popover each such window shows.
 * show() stores the anchor, makes the window if there is none, enters the popover in two
 * main-thread lists and calls place(), which turns the anchor into screen coordinates and picks
 * the edge. One list owns the popovers on screen, the other maps windows to popovers weakly, so
 * close() has to clear the owning one to let a popover go. The private keys read this state behind
 * a check with PrivateApi, and popoverOfWindow() finds its way from a window back to the popover
 * through one of them.
 */
#include "AppKit/NSPopover.hpp"

#include <algorithm>
#include <any>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSViewController.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NSException.hpp"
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

// The popovers on screen, kept while shown as the platform keeps them;
// main thread only, never destroyed.
std::vector<std::shared_ptr<NSPopover>>& keptPopovers() {
  static Foundation::NoDestructor<std::vector<std::shared_ptr<NSPopover>>> kept;
  return *kept;
}

NSRectEdge popoverOppositeEdge(NSRectEdge edge) {
  switch (edge) {
    case NSRectEdge::minX:
      return NSRectEdge::maxX;
    case NSRectEdge::minY:
      return NSRectEdge::maxY;
    case NSRectEdge::maxX:
      return NSRectEdge::minX;
    case NSRectEdge::maxY:
      return NSRectEdge::minY;
  }
  // Reached only by a value outside the four enumerators, which comes back unchanged.
  return edge;
}

// The window's frame of `size` on `edge` of `anchor` (screen coordinates):
// beside the rectangle, centred along that side. `flipped` tells whether
// the edge's view grows downwards (then its maximum y is the visual bottom).
Foundation::CGRect popoverFrameOnEdge(Foundation::CGRect anchor, Foundation::CGSize size, NSRectEdge edge,
                                      bool flipped) {
  using Foundation::CGRectGetMaxX;
  using Foundation::CGRectGetMaxY;
  using Foundation::CGRectGetMidX;
  using Foundation::CGRectGetMidY;
  using Foundation::CGRectGetMinX;
  using Foundation::CGRectGetMinY;
  switch (edge) {
    case NSRectEdge::minX:
      // An anchor at (100, 200) of 40 by 20 and a size of 200 by 100 give x = 100 - 200 = -100 and
      // y = 210 - 50 = 160.
      return {{CGRectGetMinX(anchor) - size.width, CGRectGetMidY(anchor) - size.height / 2}, size};
    case NSRectEdge::maxX:
      return {{CGRectGetMaxX(anchor), CGRectGetMidY(anchor) - size.height / 2}, size};
    case NSRectEdge::minY:
    case NSRectEdge::maxY:
      break;
  }
  // Screen y grows upwards, so the edge's meaning depends on the view: maxY in a flipped view and
  // minY in an unflipped one both lie below, the other two pairs above. For an anchor from y 100
  // to 120 and a height of 50, below starts at y 50 and above at y 120.
  bool below = (edge == NSRectEdge::maxY) == flipped;
  double x = CGRectGetMidX(anchor) - size.width / 2;
  return below ? Foundation::CGRect{{x, CGRectGetMinY(anchor) - size.height}, size}
               : Foundation::CGRect{{x, CGRectGetMaxY(anchor)}, size};
}

// Whether `frame` stays inside `bounds` on the side it lies on.
bool popoverFitsOnEdge(Foundation::CGRect frame, Foundation::CGRect bounds, Foundation::CGRect anchor) {
  // The side is read from the geometry and not from the edge. The frame touches its anchor
  // exactly, hence the comparisons that allow equality. A frame from x -100 to 100 beside an
  // anchor starting at 100 lies to its left, and on a screen starting at x 0 it does not fit.
  if (Foundation::CGRectGetMaxX(frame) <= Foundation::CGRectGetMinX(anchor)) {
    return Foundation::CGRectGetMinX(frame) >= Foundation::CGRectGetMinX(bounds);
  }
  if (Foundation::CGRectGetMinX(frame) >= Foundation::CGRectGetMaxX(anchor)) {
    return Foundation::CGRectGetMaxX(frame) <= Foundation::CGRectGetMaxX(bounds);
  }
  if (Foundation::CGRectGetMaxY(frame) <= Foundation::CGRectGetMinY(anchor)) {
    return Foundation::CGRectGetMinY(frame) >= Foundation::CGRectGetMinY(bounds);
  }
  return Foundation::CGRectGetMaxY(frame) <= Foundation::CGRectGetMaxY(bounds);
}

// Raises the platform's exception for a private key switched off.
void requirePopoverKey(std::string_view key) {
  // Asked anew on each access, so the answer follows the present state of PrivateApi and not the
  // state when the key table was built.
  if (PrivateApi::shared().isPresent("NSPopover." + std::string(key))) return;
  Foundation::NSException::raise("NSUnknownKeyException",
                                 "[<NSPopover> valueForUndefinedKey:]: this class is not key value coding-compliant "
                                 "for the key " +
                                     std::string(key) + ".");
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
    // An empty any stands for a frame that has no anchor size.
    return frame.anchorSize() ? std::any(*frame.anchorSize()) : std::any();
  });
  api.defineKey<NSWindow>("NSWindow", "_popover", [](const NSWindow& window) {
    for (const auto& entry : shownPopovers()) {
      auto shownWindow = entry.window.lock();
      // An entry whose window is gone locks to null, which cannot equal the address of a living
      // window, so stale entries are passed over without being removed here.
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
  // Besides entries with a dead window or popover, this drops the window's former entry. A window
  // therefore has at most one entry, and the popover shown last wins.
  std::erase_if(shown, [&window](const Shown& entry) {
    auto known = entry.window.lock();
    return !known || known == window || entry.popover.expired();
  });
  // A null window adds no entry; the call has then only pruned the list. shared_from_this()
  // requires that a shared_ptr already owns the popover.
  if (window) shown.push_back(Shown{window, std::static_pointer_cast<NSPopover>(shared_from_this())});
}

// The thread is tested here and not demanded, since the last reference may be dropped on any
// thread. Off the main thread the window is only released, not closed.
NSPopover::~NSPopover() {
  // A popover that goes while shown (only its owner's end can do that: a
  // shown one keeps itself) takes its window with it.
  if (popoverWindow_ && Dispatch::DispatchQueue::isMainThread()) popoverWindow_->close();
}

void NSPopover::setContentViewController(std::shared_ptr<NSViewController> controller) {
  Dispatch::preconditionMainThread("NSPopover");
  contentViewController_ = std::move(controller);
  // Without a window the controller is just stored, and show() hands it over when it makes one.
  // With a window the frame is worked out again, because an unset content size follows the
  // controller's view.
  if (popoverWindow_) {
    popoverWindow_->setContentViewController(contentViewController_);
    place();
  }
}

void NSPopover::setContentSize(Foundation::CGSize size) {
  Dispatch::preconditionMainThread("NSPopover");
  contentSize_ = size;
  if (shown_) place();
}

void NSPopover::show(Foundation::CGRect rect, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge) {
  Dispatch::preconditionMainThread("NSPopover");
  // A view outside a window has no place on screen, so the call changes nothing, not even the
  // stored anchor of a popover already shown.
  if (!view || !view->window()) return;
  positioningRect_ = rect;
  positioningView_ = view;
  preferredEdge_ = preferredEdge;
  auto self = std::static_pointer_cast<NSPopover>(shared_from_this());
  // Showing again while shown reuses the window and only moves it to the new anchor.
  if (!popoverWindow_) {
    popoverWindow_ = std::make_shared<NSPopoverWindow>(Foundation::CGRect{});
    popoverWindow_->setContentViewController(contentViewController_);
  }
  // Entered once per showing: close() drops it by value, and the list's reference is what keeps a
  // popover alive that its maker has let go.
  if (!shown_) keptPopovers().push_back(self);
  shown_ = true;
  showInWindow(popoverWindow_);
  // Needs the window and the anchor set above, and comes before ordering front so that the window
  // does not appear with its initial empty frame.
  place();
  popoverWindow_->orderFront();
}

void NSPopover::close() {
  Dispatch::preconditionMainThread("NSPopover");
  if (!shown_) return;
  // Cleared before the window closes, so a nested close() returns at the test above.
  shown_ = false;
  // Held while it closes: the list may hold its last reference.
  auto self = std::static_pointer_cast<NSPopover>(shared_from_this());
  std::erase(keptPopovers(), self);
  // The move leaves the member null, so the next show() makes a fresh window and the destructor
  // finds nothing to close.
  if (auto window = std::move(popoverWindow_)) window->close();
}

void NSPopover::place() {
  auto view = positioningView_.lock();
  auto host = view ? view->window() : nullptr;
  // The view is held weakly and may have gone or left its window since show(); the popover then
  // stays where it was.
  if (!popoverWindow_ || !host) return;
  // A null target view means window coordinates. Adding the window's origin then gives screen
  // coordinates: a point at (10, 20) in a window at (300, 400) becomes (310, 420).
  auto inWindow = view->convertRectToView(positioningRect_, nullptr);
  auto origin = host->frame().origin;
  Foundation::CGRect anchor{{inWindow.origin.x + origin.x, inWindow.origin.y + origin.y}, inWindow.size};
  auto size = contentSize_;
  // A content size of exactly zero by zero counts as unset, and the controller's view decides
  // instead.
  if (size == Foundation::CGSize{0, 0} && contentViewController_) size = contentViewController_->view()->frame().size;
  auto edge = preferredEdge_;
  auto frame = popoverFrameOnEdge(anchor, size, edge, view->isFlipped());
  // The opposite edge is taken without a second test, so when neither side has room the popover
  // ends up opposite the preferred edge. With no screen under the host window the preferred edge
  // stands.
  if (auto screen = host->screen(); screen && !popoverFitsOnEdge(frame, screen->frame(), anchor)) {
    edge = popoverOppositeEdge(edge);
    frame = popoverFrameOnEdge(anchor, size, edge, view->isFlipped());
  }
  // Records the edge really used, which is what the anchorEdge key reports; it differs from the
  // preferred one after a switch of sides.
  anchorEdge_ = edge;
  popoverWindow_->setFrame(frame);
}

const Foundation::KeyValueCodingTable& NSPopover::keyValueCodingTable() const {
  using Property = Foundation::KeyValueCodingTable::Property;
  // Built once, never destroyed, so that no exit-time destructor races a
  // late reader.
  static const Foundation::NoDestructor<Foundation::KeyValueCodingTable> table({
      {"_popoverWindow", Property{[](const Foundation::NSObject& object) {
                                    requirePopoverKey("_popoverWindow");
                                    const auto& window = static_cast<const NSPopover&>(object).popoverWindow_;
                                    // Cast to the base class first, because any_cast matches the
                                    // exact stored type and a reader asking for a shared_ptr to
                                    // NSWindow would otherwise get nothing.
                                    return window ? std::any(std::static_pointer_cast<NSWindow>(window)) : std::any();
                                  },
                                  nullptr}},
      {"_positioningView", Property{[](const Foundation::NSObject& object) {
                                      requirePopoverKey("_positioningView");
                                      auto view = static_cast<const NSPopover&>(object).positioningView();
                                      return view ? std::any(view) : std::any();
                                    },
                                    nullptr}},
      {"anchorEdge", Property{[](const Foundation::NSObject& object) {
                                requirePopoverKey("anchorEdge");
                                const auto& edge = static_cast<const NSPopover&>(object).anchorEdge_;
                                // Empty until place() has run to its end once; after that the
                                // edge's raw number as an unsigned 64-bit integer.
                                return edge ? std::any(static_cast<std::uint64_t>(*edge)) : std::any();
                              },
                              nullptr}},
      {"shouldHideAnchor", Property{[](const Foundation::NSObject& object) {
                                      requirePopoverKey("shouldHideAnchor");
                                      return std::any(static_cast<const NSPopover&>(object).shouldHideAnchor_);
                                    },
                                    [](Foundation::NSObject& object, const std::any& value) {
                                      requirePopoverKey("shouldHideAnchor");
                                      // Only an exact bool is accepted: an any holding the int 1
                                      // gives null here and raises. The assignment below relies on
                                      // raise() not returning.
                                      const auto* flag = std::any_cast<bool>(&value);
                                      if (flag == nullptr) {
                                        Foundation::NSException::raise("NSInvalidArgumentException",
                                                                       "Invalid value for the key shouldHideAnchor");
                                      }
                                      static_cast<NSPopover&>(object).shouldHideAnchor_ = *flag;
                                    }}},
  });
  return *table;
}

std::shared_ptr<NSPopover> NSPopover::popoverOfWindow(const NSWindow& window) {
  Dispatch::preconditionMainThread("NSPopover");
  auto value = PrivateApi::shared().valueForKey("NSWindow", window, "_popover");
  // The key answers with an empty any when no popover is shown, for which the pointer form of
  // any_cast gives null instead of throwing.
  const auto* popover = std::any_cast<std::shared_ptr<NSPopover>>(&value);
  return popover != nullptr ? *popover : nullptr;
}

NSPopoverFrame::NSPopoverFrame(const std::shared_ptr<NSWindow>& window) : window_(window) {
  Dispatch::preconditionMainThread("NSPopover");
}

QuartzCore::CGPath NSPopoverFrame::frameMaskPath(Foundation::CGRect rect) {
  Dispatch::preconditionMainThread("NSPopover");
  // Goes through the method table, so the class name, selector and signature must agree with those
  // registered in definePopoverMethods().
  return PrivateApi::shared().send<QuartzCore::CGPath(NSPopoverFrame&, Foundation::CGRect)>(
      "NSPopoverFrame", "_copyFrameMaskPathInRect:", *this, rect);
}

}  // namespace AppKit
