#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSLayoutConstraint.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {

// A rectangle that takes part in layout without being a view: its
// anchors are constrained like a view's, and its constraints live in its
// owning view's tree. No solver runs, so `frame` stays what was set. Made
// shared and added to a view (`NSView::addLayoutGuide`), which keeps it;
// the guide refers to its owning view weakly. Main thread only.
class NSLayoutGuide : public NSLayoutItem {
 public:
  NSLayoutGuide() = default;
  ~NSLayoutGuide() override;

  std::string className() const override { return "NSLayoutGuide"; }

  // The view it was added to, or nothing.
  std::shared_ptr<NSView> owningView() const;
  const std::optional<std::string>& identifier() const { return identifier_; }
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }
  Foundation::CGRect frame() const { return frame_; }
  void setFrame(Foundation::CGRect frame) { frame_ = frame; }

  NSView* layoutOwningView() override;

 private:
  friend class NSView;
  std::weak_ptr<NSLayoutItem> owningView_;
  std::optional<std::string> identifier_;
  Foundation::CGRect frame_;
};

}  // namespace AppKit
