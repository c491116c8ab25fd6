/*
 * Loads a controller's view on first request and keeps the tree of child controllers. Asking for
 * the view runs the load, which ends in viewDidLoad() with a view in place. Parents own their
 * children; a child points back weakly, so no ownership cycle forms.
 */
#include "AppKit/NSViewController.hpp"

#include <algorithm>

#include "AppKit/NSView.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"

namespace AppKit {

namespace {}  // namespace

NSViewController::NSViewController() { Dispatch::preconditionMainThread("NSViewController"); }

NSViewController::~NSViewController() = default;

std::shared_ptr<NSView> NSViewController::view() {
  Dispatch::preconditionMainThread("NSViewController");
  loadViewIfNeeded();
  return view_;
}

void NSViewController::setView(std::shared_ptr<NSView> view) {
  Dispatch::preconditionMainThread("NSViewController");
  view_ = std::move(view);
}

void NSViewController::loadViewIfNeeded() {
  Dispatch::preconditionMainThread("NSViewController");
  // A view set beforehand skips both loadView() and viewDidLoad(). The flag stops recursion: a
  // loadView() that asks for view() gets null.
  if (view_ || loading_) return;
  loading_ = true;
  loadView();
  loading_ = false;
  // A controller whose `loadView` set no view gets the plain one, as the
  // platform's would fail to load otherwise.
  if (!view_) view_ = std::make_shared<NSView>();
  viewDidLoad();
}

void NSViewController::loadView() { setView(std::make_shared<NSView>()); }

void NSViewController::addChildViewController(const std::shared_ptr<NSViewController>& child) {
  Dispatch::preconditionMainThread("NSViewController");
  if (!child || child.get() == this) return;
  // The argument may refer to the old parent's list entry, which the removal erases; this copy
  // keeps the child alive.
  auto keep = child;
  keep->removeFromParentViewController();
  children_.push_back(keep);
  keep->parent_ = std::dynamic_pointer_cast<NSViewController>(weak_from_this().lock());
}

void NSViewController::removeFromParentViewController() {
  Dispatch::preconditionMainThread("NSViewController");
  auto parent = parent_.lock();
  // Cleared before the erase, which may drop this controller's last owner.
  parent_.reset();
  if (!parent) return;
  std::erase_if(parent->children_, [this](const std::shared_ptr<NSViewController>& c) { return c.get() == this; });
}

}  // namespace AppKit
