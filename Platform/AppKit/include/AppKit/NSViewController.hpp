#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSResponder.hpp"
#include "Foundation/NSObject.hpp"

namespace AppKit {

class NSView;

// A controller of one view: it loads the view when first asked
// (`loadView`, then `viewDidLoad`), and keeps child controllers. Made
// shared; it keeps its view and its children and refers to its parent
// weakly. Main thread only.
class NSViewController : public NSResponder, public Foundation::NSObject {
 public:
  NSViewController();
  ~NSViewController() override;
  NSViewController(const NSViewController&) = delete;
  NSViewController& operator=(const NSViewController&) = delete;

  std::string className() const override { return "NSViewController"; }

  // The view, loaded first when it is not.
  std::shared_ptr<NSView> view();
  void setView(std::shared_ptr<NSView> view);
  const std::shared_ptr<NSView>& viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded();
  // Makes the view; by default a plain view of zero size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear() {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

  std::shared_ptr<NSViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<NSViewController>>& childViewControllers() const { return children_; }
  // Adds `child` (taking it from its old parent).
  void addChildViewController(const std::shared_ptr<NSViewController>& child);
  void removeFromParentViewController();

 private:
  std::shared_ptr<NSView> view_;
  bool loading_ = false;
  std::optional<std::string> title_;
  std::weak_ptr<NSViewController> parent_;
  std::vector<std::shared_ptr<NSViewController>> children_;
};

}  // namespace AppKit
