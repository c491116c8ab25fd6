#pragma once

#include <memory>
#include <string>
#include <utility>

namespace AppKit {

// What a toolbar asks for its items. The system's toolbars hold no items,
// so nothing is asked yet. Held weakly by its toolbar.
class NSToolbarDelegate {
 public:
  virtual ~NSToolbarDelegate() = default;
};

// A window's toolbar: its identifier, its delegate and whether the user
// may customise it or its display mode (the platform's defaults: no and
// yes). Kept as set; the simulation draws no toolbar. Main thread only.
class NSToolbar {
 public:
  explicit NSToolbar(std::string identifier = {}) : identifier_(std::move(identifier)) {}

  const std::string& identifier() const { return identifier_; }
  std::shared_ptr<NSToolbarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSToolbarDelegate>& delegate) { delegate_ = delegate; }
  bool allowsUserCustomization() const { return allowsUserCustomization_; }
  void setAllowsUserCustomization(bool allows) { allowsUserCustomization_ = allows; }
  bool allowsDisplayModeCustomization() const { return allowsDisplayModeCustomization_; }
  void setAllowsDisplayModeCustomization(bool allows) { allowsDisplayModeCustomization_ = allows; }

 private:
  std::string identifier_;
  std::weak_ptr<NSToolbarDelegate> delegate_;
  bool allowsUserCustomization_ = false;
  bool allowsDisplayModeCustomization_ = true;
};

}  // namespace AppKit
