#pragma once

#include "AppKit/NSView.hpp"

namespace AppKit {

// A button as the system reads and moves it: a view that is enabled or
// not (the title bar's standard buttons are the ones the system touches).
// Made shared, as every view. Main thread only.
class NSButton : public NSView {
 public:
  using NSView::NSView;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  bool enabled_ = true;
};

}  // namespace AppKit
